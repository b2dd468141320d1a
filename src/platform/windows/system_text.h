// Names and texts between the program and Windows. Inside, the program's bytes are UTF-8;
// the system speaks UTF-16. Bytes that are not valid UTF-8 (a settings file written on an older
// system) are taken in the ANSI code page. Also the one table from Windows error codes to the
// result codes of io_result.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/io_result.h"

namespace amassor::windows {

// The system's spelling of the program's bytes: UTF-8 when they are valid UTF-8, the ANSI code
// page otherwise. False for a text holding a zero byte (it would end the name early).
bool SystemText(std::string_view bytes, std::wstring& wide);

// The system's spelling of a file name (see SystemText). A name too long for the plain form
// (MAX_PATH, 260 units, and a folder's 248) is given in the long-path form: "\\?\" and the
// full path (or "\\?\UNC\" for \\server\share), which takes up to 32,767 units. False as
// SystemText is.
bool SystemName(std::string_view name, std::wstring& wide);

// The program's bytes (UTF-8) for a system text. False when it cannot make the round trip (an
// unpaired surrogate): no byte string names it.
bool ProgramText(std::wstring_view wide, std::string& bytes);

// The UTF-8 text of one character of a code page (one byte, or a lead byte and its second
// byte); the bytes themselves where the code page has no such character or is UTF-8 itself.
std::string CodePageCharacter(unsigned codePage, std::string_view bytes);

// Whether the byte leads a two-byte character in the code page (932, 936, 949, 950).
bool CodePageLeadByte(unsigned codePage, unsigned char byte);

// The result code for a Windows error code (GetLastError); `otherwise` for one the table does
// not name, so a read reports a read fault and a write a write fault.
IoResult IoResultFromSystemError(std::uint32_t error, IoResult otherwise);

}  // namespace amassor::windows
