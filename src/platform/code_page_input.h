// Input bytes as the program's text (UTF-8) where the input may come in a code page: a pipe
// from a Windows shell sends what is typed in the console's code page (cp1252, cp850, ...),
// not UTF-8. Each line is judged whole: a line that is valid UTF-8 throughout passes as it is,
// any other line is read through the code page from its first byte to its last. (Judging each
// byte sequence alone would take every run of code-page bytes that happens to form UTF-8, as
// "\xE0\xA0\xE5" of cp866 "рах" does, for a character it never was.) A line whose code-page
// bytes are also wholly valid UTF-8 (cp1252 "Ã©") cannot be told from UTF-8 and is taken as
// UTF-8. Portable, so it is tested anywhere; the Windows console backend gives it the system's
// code page conversion.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/text_scan.h"

namespace amassor {

class CodePageInput {
 public:
  // The UTF-8 text of the lines completed by the next bytes read; a line ends with CR, LF or a
  // Ctrl+C (byte 3, which acts at once), and the rest waits for the next read. decode(bytes)
  // gives the UTF-8 text of one character of the code page (one byte, or two where
  // leadByte(byte) says so).
  template <typename Decode, typename LeadByte>
  std::string Take(std::string_view bytes, Decode&& decode, LeadByte&& leadByte) {
    held_.append(bytes);
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < held_.size(); ++i) {
      const char c = held_[i];
      if (c != '\r' && c != '\n' && c != '\x03') continue;
      AppendLine(std::string_view(held_).substr(start, i - start), decode, leadByte, out);
      out += c;
      start = i + 1;
    }
    held_.erase(0, start);
    return out;
  }

  // The text of a last line that no line end closed (the input has ended).
  template <typename Decode, typename LeadByte>
  std::string Finish(Decode&& decode, LeadByte&& leadByte) {
    std::string out;
    AppendLine(held_, decode, leadByte, out);
    held_.clear();
    return out;
  }

 private:
  static bool WhollyUtf8(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
      if (static_cast<unsigned char>(line[i]) < 0x80) {
        ++i;
        continue;
      }
      char32_t cp = 0;
      const std::size_t n = Utf8SequenceAt(line, i, cp);
      if (n == 0) return false;
      i += n;
    }
    return true;
  }

  template <typename Decode, typename LeadByte>
  static void AppendLine(std::string_view line, Decode& decode, LeadByte& leadByte,
                         std::string& out) {
    if (WhollyUtf8(line)) {
      out.append(line);
      return;
    }
    for (std::size_t i = 0; i < line.size();) {
      const auto b = static_cast<unsigned char>(line[i]);
      if (b < 0x80) {
        out += line[i++];
        continue;
      }
      // A lead byte with its second byte (a lead byte that ends the line stands alone).
      const std::size_t n = leadByte(b) && i + 1 < line.size() ? 2 : 1;
      out += decode(line.substr(i, n));
      i += n;
    }
  }

  std::string held_;
};

}  // namespace amassor
