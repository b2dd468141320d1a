// The copy's output buffer and its writes (copy/copy_output.h).
#include "copy/copy_output.h"

#include <algorithm>
#include <cstring>

namespace amassor {

// Buffers the output so that a byte's buffer index and its file position have the same offset
// within a page. Start sets this up from the file's end, flushes keep it by shifting whole pages,
// and Finish writes the remainder. The first failure stays in writeCode_ and turns later writes
// into no-ops.
CopyOutput::CopyOutput(File& out, CopyProgress& progress)
    : out_(out), progress_(progress), buffer_(NewPageAligned(kCopyOutputSize + kChunkRoom)) {}

IoResult CopyOutput::Start(std::string_view prefix) {
  std::uint64_t position = 0;
  writeCode_ = out_.SeekEnd(position);
  if (writeCode_ != kIoOk) return writeCode_;
  written_ = position;
  // With 4096-byte pages, an output of 10000 bytes starts at index 1808; the bytes below begin_
  // are never written.
  begin_ = cursor_ = static_cast<std::size_t>(position % kPageSize);
  Append(reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size());
  return writeCode_;
}

void CopyOutput::Append(const unsigned char* p, std::size_t n) {
  while (n > 0) {
    if (full()) FlushWholePages();
    const std::size_t part = std::min(n, kCopyOutputSize - kChunkRoom - cursor_);
    std::memcpy(buffer_.get() + cursor_, p, part);
    cursor_ += part;
    p += part;
    n -= part;
  }
}

void CopyOutput::FlushWholePages() {
  const std::size_t whole = cursor_ / kPageSize * kPageSize;
  // No page boundary passed since begin_: from 1808 to 3000, whole is 0.
  if (whole <= begin_) return;
  Write(buffer_.get() + begin_, whole - begin_);
  std::memmove(buffer_.get(), buffer_.get() + whole, cursor_ - whole);
  cursor_ -= whole;
  begin_ = 0;
}

void CopyOutput::Finish() { Write(buffer_.get() + begin_, cursor_ - begin_); }

void CopyOutput::Write(const unsigned char* p, std::size_t n) {
  // After a failure the callers still move their indexes, so the buffer keeps emptying.
  if (writeCode_ != kIoOk || n == 0) return;
  IoResult code = progress_.BeforeWrite(written_, written_ + n, p, n);
  if (code == kIoOk) code = out_.Write(p, n);
  writeCode_ = code;
  written_ += n;
}

}  // namespace amassor
