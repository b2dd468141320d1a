// The console: control-character filter, screen model, line reading and the program's ends.
#include "console/console.h"

#include "common/text_scan.h"
#include "platform/window_kit.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace amassor {

Console::Console(ConsoleBackend& backend, std::string programPath)
    : backend_(backend), programPath_(std::move(programPath)) {
  // A dialog's text sent to standard error starts a line of its own: the console's open line
  // is ended first.
  kit::SetBeforeStreamText(
      [](void* context) {
        auto& console = *static_cast<Console*>(context);
        if (!console.open_ || console.finished_ || !console.midLine_) return;
        console.PutLineEnd();
        console.backend_.Flush();
      },
      this);
}

Console::~Console() { kit::SetBeforeStreamText(nullptr, nullptr); }

void Console::SetGeometry(const ConsoleGeometry& geometry) {
  if (!open_) geometry_ = geometry;
}

void Console::EnsureOpen() {
  if (!open_) {
    open_ = true;
    screen_ = ScreenModel(geometry_.columns, geometry_.rows);
    backend_.Open(NameAsShown(programPath_), geometry_);
  }
  FollowWidth();
}

// Lines wrap where the output does when it is narrower than the buffer, so that it never wraps
// on top of the console's own wrap; a new width takes effect at the next line. An output
// without columns gets no line breaks of the console's own (the buffer still wraps).
void Console::FollowWidth() {
  const int width = backend_.Columns();
  wrapsShown_ = width > 0;
  screen_.SetWrapWidth(wrapsShown_ ? std::min(width, screen_.columns()) : screen_.columns());
}

void Console::EndStatement() {
  backend_.Flush();
  HandleEvent(backend_.PendingEvent());
}

void Console::HandleEvent(const Key& key) {
  if (heldEvent_.kind != KeyKind::none) {
    const Key held = heldEvent_;
    heldEvent_ = Key{};
    HandleEvent(held);
  }
  if (key.kind == KeyKind::interrupt) EndProgram(kExitInterrupted, WindowAfter::inactive);
  if (key.kind == KeyKind::closed) EndProgram(kExitInterrupted, WindowAfter::closed);
}

void Console::Flush() {
  EnsureOpen();
  EndStatement();
}

void Console::HandlePendingEvents() { HandleEvent(backend_.PendingEvent()); }

bool Console::EndPending() {
  if (heldEvent_.kind != KeyKind::none) return true;
  const Key key = backend_.PendingEvent();
  if (key.kind == KeyKind::interrupt || key.kind == KeyKind::closed) heldEvent_ = key;
  return heldEvent_.kind != KeyKind::none;
}

// A row filled at a narrower terminal's width breaks only when the next character comes: the
// terminal keeps its cursor on the last column until then, so a line end there ends the line
// once, as the screen model counts it.
void Console::PutCharacter(std::string_view character) {
  const PutWrap wrap = screen_.Put(character);
  if (wrap == PutWrap::before && wrapsShown_) backend_.EndFilledRow();
  backend_.Text(character);
  midLine_ = true;
  if (wrap == PutWrap::after && wrapsShown_) {
    backend_.EndFilledRow();
    midLine_ = false;
  }
}

void Console::PutLineEnd() {
  // A line end after a filled row is the row's only break.
  if (screen_.wrapPending()) {
    backend_.EndFilledRow();
  } else {
    backend_.LineEnd();
  }
  screen_.LineEnd();
  midLine_ = false;
}

// Byte 8 in a text stops at the first column; Backspace in a read steps back over a wrap, so
// that a typed line that wrapped can be taken back to its start.
void Console::PutBackspace(bool overWrap) {
  // Byte 8 after a filled row stands at the start of the next one, where it stops.
  if (!overWrap && screen_.TakePendingWrap()) {
    backend_.EndFilledRow();
    midLine_ = false;
  }
  switch (screen_.StepBack(overWrap)) {
    case StepBackResult::none:
      return;
    case StepBackResult::inRow:
      backend_.StepBack();
      break;
    case StepBackResult::rowEnd:
      backend_.StepBackAtRowEnd(screen_.cursorColumn());
      break;
    case StepBackResult::overWrap:
      // Without columns the output never broke the line: one step back on the same line.
      if (wrapsShown_) {
        backend_.StepBackOverWrap(screen_.cursorColumn());
      } else {
        backend_.StepBack();
      }
      break;
  }
  // Bytes stepped back over on a pipe are still on its line.
  if (wrapsShown_) midLine_ = screen_.cursorColumn() != 0;
}

void Console::Put(std::string_view text) {
  ScanText(
      text, [this](std::string_view character) { PutCharacter(character); },
      [this](unsigned char control) {
        if (control == 7) backend_.Bell();
        if (control == 8) PutBackspace(false);
      });
}

void Console::Put(const NameText& text) {
  ScanNameText(text.text, [this](std::string_view character) { PutCharacter(character); });
}

void Console::Put(const Aligned& number) {
  std::string digits = std::to_string(number.value);
  if (static_cast<int>(digits.size()) < number.width) {
    digits.insert(0, static_cast<std::size_t>(number.width) - digits.size(), ' ');
  }
  Put(std::string_view(digits));
}

std::string Console::ReadLineText(int maxCharacters) {
  EnsureOpen();
  backend_.Flush();
  const auto most = static_cast<std::size_t>(std::clamp(maxCharacters, 0, kMaxLineKept));
  std::string kept;
  std::vector<std::uint8_t> sizes;  // the byte count of each kept character
  std::string pending;  // the bytes of a UTF-8 character still being typed
  std::size_t pendingWanted = 0;
  // Keeps and echoes one character while there is room. A character that is not valid UTF-8
  // (a byte typed in a code page) is kept as the byte it is and echoed as a name showing it
  // would show it.
  const auto keep = [&](std::string_view character) {
    if (sizes.size() >= most) return;
    kept += character;
    sizes.push_back(static_cast<std::uint8_t>(character.size()));
    ScanNameText(character, [this](std::string_view c) { PutCharacter(c); });
    backend_.Flush();
  };
  // The bytes of a sequence that ended before it was whole: each is a character of its own.
  const auto keepPendingBytes = [&]() {
    for (const char b : pending) keep(std::string_view(&b, 1));
    pending.clear();
  };
  HandleEvent(Key{});  // an end that EndPending kept
  for (;;) {
    const Key key = backend_.ReadKey();
    switch (key.kind) {
      case KeyKind::interrupt:
      case KeyKind::closed:
        HandleEvent(key);
        break;
      case KeyKind::enter:
        keepPendingBytes();
        PutLineEnd();
        backend_.Flush();
        return kept;
      case KeyKind::backspace:
        keepPendingBytes();
        if (!sizes.empty()) {  // the last character goes whole, with every byte it has
          kept.resize(kept.size() - sizes.back());
          sizes.pop_back();
          PutBackspace(true);
          backend_.Flush();
        }
        break;
      case KeyKind::character: {
        const unsigned char b = key.byte;
        if (b < 32 || b == 127) break;
        if (!pending.empty() && (b & 0xC0) == 0x80) {
          pending += static_cast<char>(b);
        } else {
          keepPendingBytes();
          pending.assign(1, static_cast<char>(b));
          pendingWanted = static_cast<std::size_t>(Utf8Length(b));
        }
        if (pending.size() < pendingWanted) break;
        char32_t cp = 0;
        if (pending.size() == 1) {
          keep(pending);
        } else if (Utf8SequenceAt(pending, 0, cp) == pending.size()) {
          if (!IsC1(cp)) keep(pending);  // a C1 control typed as UTF-8 is a control key
        } else {
          keepPendingBytes();  // not UTF-8 (an overlong form, a surrogate): bytes of their own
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
  midLine_ = false;
  EndStatement();
}

void Console::CloseConsoleAndEnd() { EndProgram(0, WindowAfter::closed); }

void Console::Finish(const ProgramEnd& end) {
  if (finished_) return;
  finished_ = true;
  // The window stays: what a dialog drew over it must be its text again.
  if (open_ && end.window == WindowAfter::inactive) {
    backend_.Repaint(screen_.Rows(), screen_.cursorRow(), screen_.cursorColumn());
  }
  // In a shell's terminal or on a pipe, what follows (the shell's prompt) starts a line of its
  // own.
  if (open_ && midLine_ && !backend_.OwnsWindow()) {
    backend_.LineEnd();
    backend_.Flush();
  }
  backend_.Finish(end.window, open_, "(Inactive " + NameAsShown(programPath_) + ")");
}

}  // namespace amassor
