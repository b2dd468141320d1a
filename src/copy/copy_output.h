// The copy's output side: a page-aligned buffer that the scan fills and that goes to the end of
// the output file in writes of whole pages, each announced to the progress first
// (CopyProgress::BeforeWrite). Only the copy (copy/copy_lines.cpp) uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/page_buffer.h"
#include "copy/copy_lines.h"
#include "copy/copy_scan.h"
#include "platform/files.h"

namespace amassor {

// Room the output buffer keeps for one chunk: 64 bytes, 64 put-in bytes, a 64-byte copy's
// overrun, and a final CR LF.
inline constexpr std::size_t kChunkRoom = 256;
static_assert(kChunkRoom >= scan::kExpandRoom + 2);

class CopyOutput {
 public:
  // Throws std::bad_alloc when the buffer cannot be had.
  CopyOutput(File& out, CopyProgress& progress);

  // Finds the end of the output, where the bytes go, and puts `prefix` in the buffer. The
  // code of a failed seek, which is also kept as the write's failure.
  IoResult Start(std::string_view prefix);

  // Where the next byte goes; the scan moves it on with SetCursor.
  unsigned char* cursor() const { return buffer_.get() + cursor_; }
  void SetCursor(unsigned char* at) { cursor_ = static_cast<std::size_t>(at - buffer_.get()); }
  // Past this the buffer has less than kChunkRoom left: FlushWholePages first.
  unsigned char* flushAt() const { return buffer_.get() + kCopyOutputSize - kChunkRoom; }
  bool full() const { return cursor_ + kChunkRoom > kCopyOutputSize; }

  // Puts `n` bytes in the buffer, writing whole pages out as it fills.
  void Append(const unsigned char* p, std::size_t n);
  // Writes the buffered bytes up to the last page boundary of the file; the rest moves to the
  // buffer's first page.
  void FlushWholePages();
  // Writes what is left in the buffer.
  void Finish();

  // The code of the first failed write (or of the seek), kIoOk while none failed: after one,
  // nothing more is written.
  IoResult writeCode() const { return writeCode_; }

 private:
  void Write(const unsigned char* p, std::size_t n);

  File& out_;
  CopyProgress& progress_;
  // The kernel copies to the page cache about twice as fast from memory that lies like the
  // file's bytes within a page, so the buffer is page-aligned and each byte sits at its file
  // position's offset within a page.
  PageAlignedBuffer buffer_;
  std::uint64_t written_ = 0;  // the output's length: where the next write goes
  std::size_t begin_ = 0;      // the first byte not written yet
  std::size_t cursor_ = 0;     // where the next byte goes
  IoResult writeCode_ = kIoOk;
};

}  // namespace amassor
