// A real code page's conversion for the tests of code-page input: on Windows the system's own
// (the functions the console backend reads with), elsewhere iconv's table of the same number.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace amassor::testing {

struct CodePage {
  // The UTF-8 text of one character (one byte, or a lead byte and its second byte).
  std::function<std::string(std::string_view)> decode;
  std::function<bool(unsigned char)> leadByte;
};

// The code page of that number (850, 866, 932, 1252, ...); false where the system has none.
bool OpenCodePage(unsigned number, CodePage& codePage);

}  // namespace amassor::testing
