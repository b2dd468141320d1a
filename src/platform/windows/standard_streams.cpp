// Standard streams on Windows: a closed standard handle is no number that a later open can
// take over (handles are not handed out lowest first), so there is nothing to fill in. Text
// for standard output goes to its handle: a console gets it as UTF-16 (the console's code page
// plays no part), a pipe or a file as UTF-8 bytes, line ends as CR LF. Standard error goes
// through the C runtime's stream, flushed at once.
#include "platform/standard_streams.h"

#include <cstdio>
#include <string>

#include "platform/windows/handle_writes.h"
#include "platform/windows/system_text.h"
#include "platform/windows/windows_api.h"

namespace amassor {

void OpenClosedStandardStreams() noexcept {}

bool WriteStandardOutput(std::string_view text) noexcept {
  try {
    std::string lines;
    for (const char c : text) {
      if (c == '\n') lines += '\r';
      lines += c;
    }
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) {
      std::wstring wide;
      return windows::SystemText(lines, wide) && windows::WriteConsoleWhole(out, wide);
    }
    return windows::WriteHandleWhole(out, lines);
  } catch (...) {
    return false;
  }
}

void WriteStandardError(std::string_view text) noexcept {
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fflush(stderr);
}

}  // namespace amassor
