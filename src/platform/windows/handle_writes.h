// Writing whole texts to the standard handles: a console takes UTF-16 in pieces, a pipe or a
// file takes bytes; each write may take less than it was given.
#pragma once

#include <string_view>

#include "platform/windows/windows_api.h"

namespace amassor::windows {

// Writes all of `text` to the console; false when a write fails or takes nothing.
bool WriteConsoleWhole(HANDLE console, std::wstring_view text);

// Writes all of `bytes` to a pipe or a file; false when a write fails or takes nothing.
bool WriteHandleWhole(HANDLE handle, std::string_view bytes);

}  // namespace amassor::windows
