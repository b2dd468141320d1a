// Directory search on Windows: FindFirstFileW and FindNextFileW over the name, where '*' and
// '?' act as the system's patterns. The search attribute rule: ordinary files, read-only ones
// included, match; directories, hidden and system files do not. The calls go through the file
// layer's table (system_calls.h).
#include "platform/dir_search.h"

#include <string>

#include "platform/windows/system_calls.h"
#include "platform/windows/system_text.h"
#include "platform/windows/windows_api.h"

namespace amassor {
namespace {

bool Ordinary(DWORD attributes) {
  return (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

}  // namespace

IoResult FindFirstFile(std::string_view name) {
  std::wstring wide;
  if (name.empty() || !windows::SystemName(name, wide)) return kIoPathNotFound;
  WIN32_FIND_DATAW entry{};
  const HANDLE search = systemCalls.FindFirstFileExW(wide.c_str(), FindExInfoBasic, &entry,
                                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_NO_MORE_FILES) return kIoFileNotFound;
    return windows::IoResultFromSystemError(error, kIoPathNotFound);
  }
  IoResult result = kIoFileNotFound;
  for (;;) {
    if (Ordinary(entry.dwFileAttributes)) {
      result = kIoOk;
      break;
    }
    if (systemCalls.FindNextFileW(search, &entry)) continue;
    // A search cut short by a failure cannot say that no file matches.
    if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) {
      result = windows::IoResultFromSystemError(error, kIoPathNotFound);
    }
    break;
  }
  (void)systemCalls.FindClose(search);
  return result;
}

}  // namespace amassor
