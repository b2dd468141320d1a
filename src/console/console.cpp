// The console: control-character filter, screen model, line reading and the program's ends.
#include "console/console.h"

#include <utility>
#include <vector>

namespace amassor {

namespace {

// Length of the valid UTF-8 sequence starting at text[i] (2 to 4), or 0 when the bytes there
// form no valid multi-byte sequence. Overlong forms and surrogates are invalid.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, char32_t& codePoint) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t n;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  codePoint = cp;
  return n;
}

bool IsC1(char32_t cp) { return cp >= 0x80 && cp <= 0x9F; }

// Number of bytes a UTF-8 lead byte announces (1 for a byte that leads nothing).
int Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

}  // namespace

std::string WithoutControls(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b >= 32 && b != 127) out += static_cast<char>(b);
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = Utf8SequenceAt(text, i, cp);
    if (n == 0) {
      if (b >= 0xA0) out += static_cast<char>(b);
      ++i;
    } else {
      if (!IsC1(cp)) out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

Console::Console(ConsoleBackend& backend, std::string programPath)
    : backend_(backend), programPath_(std::move(programPath)) {}

void Console::SetGeometry(const ConsoleGeometry& geometry) {
  if (!open_) geometry_ = geometry;
}

void Console::EnsureOpen() {
  if (open_) return;
  open_ = true;
  screen_ = ScreenModel(geometry_.columns, geometry_.rows);
  backend_.Open(WithoutControls(programPath_), geometry_);
}

void Console::EndStatement() {
  backend_.Flush();
  HandleEvent(backend_.PendingEvent());
}

void Console::HandleEvent(const Key& key) {
  if (key.kind == KeyKind::interrupt) EndProgram(kExitInterrupted, WindowAfter::inactive);
  if (key.kind == KeyKind::closed) EndProgram(kExitInterrupted, WindowAfter::closed);
}

void Console::Flush() {
  EnsureOpen();
  EndStatement();
}

void Console::PutCharacter(std::string_view character) {
  const bool wrapped = screen_.Put(character);
  backend_.Text(character);
  if (wrapped) backend_.LineEnd();
}

void Console::PutLineEnd() {
  screen_.LineEnd();
  backend_.LineEnd();
}

void Console::PutBackspace() {
  if (screen_.StepBack()) backend_.StepBack();
}

void Console::Put(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b == 7) {
        backend_.Bell();
      } else if (b == 8) {
        PutBackspace();
      } else if (b >= 32 && b != 127) {
        PutCharacter(text.substr(i, 1));
      }
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = Utf8SequenceAt(text, i, cp);
    if (n == 0) {
      if (b >= 0xA0) PutCharacter(text.substr(i, 1));  // a stray byte, shown as it is
      ++i;
    } else {
      if (!IsC1(cp)) PutCharacter(text.substr(i, n));
      i += n;
    }
  }
}

void Console::Put(const Aligned& number) {
  std::string digits = std::to_string(number.value);
  if (static_cast<int>(digits.size()) < number.width) {
    digits.insert(0, static_cast<std::size_t>(number.width) - digits.size(), ' ');
  }
  Put(std::string_view(digits));
}

std::string Console::ReadLineText() {
  EnsureOpen();
  backend_.Flush();
  std::string kept;
  std::vector<std::uint8_t> sizes;  // the byte count of each kept character
  std::string pending;  // the bytes of a UTF-8 character still being typed
  std::size_t pendingWanted = 0;
  for (;;) {
    const Key key = backend_.ReadKey();
    switch (key.kind) {
      case KeyKind::interrupt:
      case KeyKind::closed:
        HandleEvent(key);
        break;
      case KeyKind::enter:
        PutLineEnd();
        backend_.Flush();
        return kept;
      case KeyKind::backspace:
        pending.clear();
        if (!sizes.empty()) {  // the last character goes whole, with every byte it has
          kept.resize(kept.size() - sizes.back());
          sizes.pop_back();
          PutBackspace();
          backend_.Flush();
        }
        break;
      case KeyKind::character: {
        const unsigned char b = key.byte;
        if (b < 32 || b == 127) break;
        if (!pending.empty() && (b & 0xC0) == 0x80) {
          pending += static_cast<char>(b);
        } else {
          pending.assign(1, static_cast<char>(b));
          pendingWanted = static_cast<std::size_t>(Utf8Length(b));
          if (pendingWanted == 1 && b >= 0x80 && b <= 0x9F) {  // a stray continuation byte
            pending.clear();
            break;
          }
        }
        if (pending.size() < pendingWanted) break;
        char32_t cp = 0;
        const bool valid = pending.size() == 1 || Utf8SequenceAt(pending, 0, cp) == pending.size();
        if (valid && !IsC1(cp) && kept.size() + pending.size() <= kMaxLineKept) {
          kept += pending;
          sizes.push_back(static_cast<std::uint8_t>(pending.size()));
          PutCharacter(pending);
          backend_.Flush();
        }
        pending.clear();
        break;
      }
      case KeyKind::none:
      case KeyKind::ignored:
        break;
    }
  }
}

void Console::ClearScreen() {
  EnsureOpen();
  screen_.Clear();
  backend_.Clear();
  EndStatement();
}

void Console::CloseConsoleAndEnd() { EndProgram(0, WindowAfter::closed); }

void Console::Finish(const ProgramEnd& end) {
  if (finished_) return;
  finished_ = true;
  backend_.Finish(end.window, open_, "(Inactive " + WithoutControls(programPath_) + ")");
}

}  // namespace amassor
