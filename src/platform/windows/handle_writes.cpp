// Writing whole texts to the standard handles.
#include "platform/windows/handle_writes.h"

#include <algorithm>
#include <cstddef>

namespace amassor::windows {

namespace {

// Writes `data` piece by piece through write(piece, size, written).
template <typename Unit, typename Write>
bool WriteWhole(std::basic_string_view<Unit> data, std::size_t piece, Write write) {
  for (std::size_t done = 0; done < data.size();) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min(data.size() - done, piece));
    if (!write(data.data() + done, chunk, &n) || n == 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

bool WriteConsoleWhole(HANDLE console, std::wstring_view text) {
  // Consoles take at most some tens of kilobytes in one call.
  return WriteWhole(text, 8192, [&](const wchar_t* p, DWORD size, DWORD* written) {
    return WriteConsoleW(console, p, size, written, nullptr) != 0;
  });
}

bool WriteHandleWhole(HANDLE handle, std::string_view bytes) {
  return WriteWhole(bytes, std::size_t{1} << 20, [&](const char* p, DWORD size, DWORD* written) {
    return WriteFile(handle, p, size, written, nullptr) != 0;
  });
}

}  // namespace amassor::windows
