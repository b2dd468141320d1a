// Windows side of mapped_reader.h: every file is read into the buffer. (A mapping would spare
// the copy, but a page that cannot be read in, on a network drive say, raises an exception
// that only structured exception handling, which this compiler lacks, could turn into a read
// fault; the buffered read reports it as a failed ReadFile.)
#include "platform/mapped_reader.h"

namespace amassor {

IoResult ReadInWindows(File& file, WindowVisitor& visitor) {
  if (!file.isOpen()) return kIoInvalidHandle;
  return ReadInBuffer(file, 0, true, visitor);
}

void SetFileMappingForTesting(bool) {}

}  // namespace amassor
