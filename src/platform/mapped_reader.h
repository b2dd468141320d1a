// Reading a whole file front to back in windows: mapped into memory where the system can (no
// copy into a buffer), read into a buffer otherwise. A file shortened by another program while
// it is mapped gives a read failure, not a crash.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace amassor {

// Size of a mapped window (a multiple of the page size) and of the read buffer.
inline constexpr std::size_t kMappedWindowSize = 1024 * 1024;
inline constexpr std::size_t kReadBufferSize = 256 * 1024;
// After a window's last byte at least this many more bytes may be read: the file's next bytes,
// zeros past its end.
inline constexpr std::size_t kWindowSlack = 128;

// One stretch of the file, in file order; data[size, size + kWindowSlack) is readable.
struct ReadWindow {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  bool last = false;  // the file ends after it (nothing more is read)
};

class WindowVisitor {
 public:
  virtual ~WindowVisitor() = default;
  // Gets the next window; false stops the reading. A mapped window may vanish under the
  // visitor (the file shortened): the reading then ends at once by a jump back into
  // ReadInWindows, so the code that touches the window's bytes must hold no object that
  // needs destroying. Exceptions pass through.
  virtual bool Visit(const ReadWindow& window) = 0;
};

// No bound on what ReadInWindows reads but the file's own.
inline constexpr std::uint64_t kNoReadLimit = UINT64_MAX;

// Reads a regular `file` from its beginning as far as its size when the reading begins, and no
// further than `limit` bytes: what another program appends meanwhile is not read, so a file
// still being written (or one that is the output of another copy) is read as it was then. A
// pipe or socket is read from where it stands to its end (or `limit`). Passes window after
// window to the visitor. kIoOk when the visitor saw the last window or stopped; a failed read,
// or bytes that vanished from the mapping, give the read's code (kIoReadFault). Where a window
// cannot be mapped, the rest of the file is read into the buffer.
IoResult ReadInWindows(File& file, WindowVisitor& visitor, std::uint64_t limit = kNoReadLimit);

// The backends' common part of ReadInWindows: reads `file` from `offset` up to `end` (or its
// own end, when that comes first) into a buffer, window by window (where it cannot be mapped,
// or past its mapped part). A stream without positions (positioned false: a pipe, a socket)
// is read from where it stands.
IoResult ReadInBuffer(File& file, std::uint64_t offset, std::uint64_t end, bool positioned,
                      WindowVisitor& visitor);

// Test hook: false makes ReadInWindows read every file into its buffer, as it does where the
// system cannot map a file; true (the default) maps where it can.
void SetFileMappingForTesting(bool enabled);

}  // namespace amassor
