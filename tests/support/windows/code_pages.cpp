// The system's code pages, through the console backend's own conversion.
#include "support/code_pages.h"

#include "platform/windows/system_text.h"
#include "platform/windows/windows_api.h"

namespace amassor::testing {

bool OpenCodePage(unsigned number, CodePage& codePage) {
  if (IsValidCodePage(number) == 0) return false;
  codePage.decode = [number](std::string_view c) { return windows::CodePageCharacter(number, c); };
  codePage.leadByte = [number](unsigned char b) { return windows::CodePageLeadByte(number, b); };
  return true;
}

}  // namespace amassor::testing
