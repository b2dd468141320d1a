// Splitting text into the characters a screen shows: one byte for ASCII, a whole valid UTF-8
// sequence for the rest. Control characters (C0, DEL, C1 decoded from UTF-8, and stray bytes
// 0x80..0x9F) never reach a screen as controls: in the program's own texts they show nothing
// (the console acts on 7 and 8), in text from outside (file names) each shows as "?".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace amassor {

// Number of bytes a UTF-8 lead byte announces (1 for a byte that leads nothing).
inline int Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// Length of the valid UTF-8 sequence at text[i] (2 to 4) with its code point, or 0 when the
// bytes there form none. Overlong forms, surrogates and code points above U+10FFFF are invalid.
inline std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, char32_t& codePoint) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  const auto n = static_cast<std::size_t>(Utf8Length(b0));
  if (n == 1) return 0;
  char32_t cp = b0 & (0x7Fu >> n);  // the lead byte's bits: 5, 4 or 3 of them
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

// Writes the UTF-8 form of a code point (at most U+10FFFF, no surrogate) to out, which has room
// for 4 bytes; gives how many bytes it took.
inline std::size_t EncodeUtf8(char32_t cp, unsigned char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<unsigned char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  return 4;
}

inline bool IsC1(char32_t cp) { return cp >= 0x80 && cp <= 0x9F; }

// Splits text into characters: shown(character) for each character a screen can show, and
// control(bytes) for each control character: an ASCII control byte (0..31, 127), a C1 control
// (U+0080..U+009F, both bytes of its UTF-8 form) or a stray byte 0x80..0x9F of no valid
// sequence. A stray byte 0xA0..0xFF is a character of its own.
template <typename Shown, typename Control>
void ForEachCharacter(std::string_view text, Shown&& shown, Control&& control) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b >= 32 && b != 127) {
        shown(text.substr(i, 1));
      } else {
        control(text.substr(i, 1));
      }
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = Utf8SequenceAt(text, i, cp);
    if (n == 0) {
      if (b >= 0xA0) {
        shown(text.substr(i, 1));
      } else {
        control(text.substr(i, 1));
      }
      ++i;
    } else {
      if (IsC1(cp)) {
        control(text.substr(i, n));
      } else {
        shown(text.substr(i, n));
      }
      i += n;
    }
  }
}

// The program's own texts: calls shown(character) for each character to show, and
// control(byte) for each ASCII control byte (0..31 and 127); C1 controls and stray bytes
// 0x80..0x9F are dropped silently.
template <typename Shown, typename Control>
void ScanText(std::string_view text, Shown&& shown, Control&& control) {
  ForEachCharacter(text, shown, [&](std::string_view bytes) {
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (b < 0x80) control(b);
  });
}

// A name from outside the program (a file name, a path): calls shown(character) for each
// character, every control character (see ForEachCharacter) being shown as one "?". So the
// name shown is the name used, two names that differ by a control byte look different, and
// each byte of an ASCII name keeps its own column.
template <typename Shown>
void ScanNameText(std::string_view text, Shown&& shown) {
  ForEachCharacter(text, shown, [&](std::string_view) { shown(std::string_view("?")); });
}

// A name as it is shown (see ScanNameText): free of control characters, so it can be used
// inside the program's own texts (a message, a title).
inline std::string NameAsShown(std::string_view text) {
  std::string out;
  ScanNameText(text, [&](std::string_view c) { out.append(c); });
  return out;
}

// The longest beginning of text, at most `limit` bytes long, that ends between two characters
// (see ForEachCharacter): a cut never leaves part of a UTF-8 sequence behind.
inline std::string_view WholeCharactersWithin(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = 0;
  const auto take = [&](std::string_view c) {
    const auto at = static_cast<std::size_t>(c.data() - text.data());
    if (at + c.size() <= limit) end = at + c.size();
  };
  ForEachCharacter(text.substr(0, limit + 3), take, take);
  return text.substr(0, end);
}

// The first `count` characters of text (see ForEachCharacter), all of it when it has fewer.
inline std::string_view FirstCharacters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  std::size_t taken = 0;
  const auto take = [&](std::string_view c) {
    if (taken++ < count) end = static_cast<std::size_t>(c.data() - text.data()) + c.size();
  };
  ForEachCharacter(text, take, take);
  return text.substr(0, end);
}

// Number of characters in text (see ForEachCharacter).
inline std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  const auto one = [&](std::string_view) { ++count; };
  ForEachCharacter(text, one, one);
  return count;
}

// The text with every control character removed.
inline std::string WithoutControls(std::string_view text) {
  std::string out;
  ScanText(text, [&](std::string_view c) { out.append(c); }, [](unsigned char) {});
  return out;
}

// The bytes as lower-case hexadecimal digits, two a byte (the names and lines the program writes
// for hashes).
inline std::string HexDigits(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

}  // namespace amassor
