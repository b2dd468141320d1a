// Input bytes as the program's text (UTF-8) where the input may come in a code page: a pipe
// from a Windows shell sends what is typed in the console's code page (cp1252, cp850, ...),
// not UTF-8. Valid UTF-8 passes as it is; every other byte (or a double-byte code page's
// two-byte character) is handed to the caller's decoder. Portable, so it is tested anywhere;
// the Windows console backend gives it the system's code page conversion.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/text_scan.h"

namespace amassor {

class CodePageInput {
 public:
  // The UTF-8 text of the next bytes read. decode(bytes) gives the UTF-8 text of one character
  // of the code page (one byte, or two where leadByte(byte) says so). A UTF-8 sequence (or a
  // two-byte character) cut off by the end of the read waits for the next read.
  template <typename Decode, typename LeadByte>
  std::string Take(std::string_view bytes, Decode&& decode, LeadByte&& leadByte) {
    held_.append(bytes);
    std::string out;
    std::size_t i = 0;
    while (i < held_.size()) {
      const auto b = static_cast<unsigned char>(held_[i]);
      if (b < 0x80) {
        out += held_[i++];
        continue;
      }
      const auto wanted = static_cast<std::size_t>(Utf8Length(b));
      if (wanted > 1 && i + wanted > held_.size() && MayBecomeUtf8(i)) break;  // wait for more
      char32_t cp = 0;
      const std::size_t n = Utf8SequenceAt(held_, i, cp);
      if (n > 0) {
        out.append(held_, i, n);
        i += n;
        continue;
      }
      if (leadByte(b)) {
        if (i + 1 >= held_.size()) break;  // its second byte comes with the next read
        out += decode(std::string_view(held_).substr(i, 2));
        i += 2;
        continue;
      }
      out += decode(std::string_view(held_).substr(i, 1));
      ++i;
    }
    held_.erase(0, i);
    return out;
  }

 private:
  // Whether the bytes from held_[at] to the end are the beginning of a valid UTF-8 sequence.
  bool MayBecomeUtf8(std::size_t at) const {
    for (std::size_t k = at + 1; k < held_.size(); ++k) {
      if ((static_cast<unsigned char>(held_[k]) & 0xC0) != 0x80) return false;
    }
    return true;
  }

  std::string held_;
};

}  // namespace amassor
