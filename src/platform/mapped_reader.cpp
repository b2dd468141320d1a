// The portable half of mapped_reader.h: reading a file into a page-aligned buffer, window by
// window, where the backend does not map it.
#include "platform/mapped_reader.h"

#include <cstring>

#include "common/page_buffer.h"

namespace amassor {

// Each window but the last keeps back its final kWindowSlack bytes, which begin the next one, so
// that its slack is the file's next bytes; the last is padded with zeros.
IoResult ReadInBuffer(File& file, std::uint64_t offset, bool positioned, WindowVisitor& visitor) {
  const PageAlignedBuffer buffer = NewPageAligned(kReadBufferSize + kWindowSlack);
  unsigned char* const b = buffer.get();
  std::size_t have = 0;
  for (;;) {
    std::size_t got = 0;
    const IoResult code = positioned ? file.ReadAt(offset, b + have, kReadBufferSize - have, got)
                                     : file.Read(b + have, kReadBufferSize - have, got);
    if (code != kIoOk) return code;
    offset += got;
    have += got;
    if (have < kReadBufferSize) {  // both reads fill the buffer unless the file ended
      std::memset(b + have, 0, kWindowSlack);
      (void)visitor.Visit({b, have, true});
      return kIoOk;
    }
    const std::size_t part = kReadBufferSize - kWindowSlack;
    if (!visitor.Visit({b, part, false})) return kIoOk;
    std::memmove(b, b + part, kWindowSlack);
    have = kWindowSlack;
  }
}

}  // namespace amassor
