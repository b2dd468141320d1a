// The portable half of mapped_reader.h: reading a file into a page-aligned buffer, window by
// window, where the backend does not map it.
#include "platform/mapped_reader.h"

#include <algorithm>
#include <cstring>

#include "common/page_buffer.h"

namespace amassor {

// Each window but the last keeps back its final kWindowSlack bytes, which begin the next one, so
// that its slack is the file's next bytes; the last is padded with zeros.
IoResult ReadInBuffer(File& file, std::uint64_t offset, std::uint64_t end, bool positioned,
                      WindowVisitor& visitor) {
  const PageAlignedBuffer buffer = NewPageAligned(kReadBufferSize + kWindowSlack);
  unsigned char* const b = buffer.get();
  std::size_t have = 0;
  for (;;) {
    std::size_t got = 0;
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(kReadBufferSize - have, end > offset ? end - offset : 0));
    IoResult code = kIoOk;
    if (wanted > 0) {
      code = positioned ? file.ReadAt(offset, b + have, wanted, got)
                        : file.Read(b + have, wanted, got);
    }
    if (code != kIoOk) return code;
    offset += got;
    have += got;
    // Both reads fill the buffer unless the file (or the part to be read) ended.
    if (have < kReadBufferSize) {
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
