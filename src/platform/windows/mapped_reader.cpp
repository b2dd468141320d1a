// Windows side of mapped_reader.h: every file is read into the buffer. (A mapping would spare
// the copy, but a page that cannot be read in, on a network drive say, raises an exception
// that only structured exception handling, which this compiler lacks, could turn into a read
// fault; the buffered read reports it as a failed ReadFile.)
#include "platform/mapped_reader.h"

#include <algorithm>

namespace amassor {

IoResult ReadInWindows(File& file, WindowVisitor& visitor, std::uint64_t limit) {
  if (!file.isOpen()) return kIoInvalidHandle;
  // The size when the reading begins is as far as it reads (where it cannot be known, or the
  // file reports none, the reading goes to the file's end).
  std::uint64_t size = 0;
  const std::uint64_t end = file.Size(size) == kIoOk && size > 0 ? std::min(size, limit) : limit;
  return ReadInBuffer(file, 0, end, true, visitor);
}

void SetFileMappingForTesting(bool) {}

}  // namespace amassor
