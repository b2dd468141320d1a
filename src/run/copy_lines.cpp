// The drop run's block copy. The input is read in blocks of kCopyBlockSize and scanned 64 bytes
// at a time for the only bytes that matter (CR, LF, 0x1A and the tag's '['); everything between
// them is copied as it stands. Spans whose lines already end in CR LF go to the output straight
// from the read buffer; only lone CR or LF line ends need the output buffer.
#include "run/copy_lines.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace amassor {

namespace {

constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;
constexpr unsigned char kEndMark = 0x1A;
constexpr unsigned char kTagStart = '[';
constexpr std::size_t kTagLength = 8;
constexpr std::size_t kCarryMax = kTagLength - 1;
constexpr std::size_t kScanWidth = 64;
// Spans at least this long are written from the read buffer instead of being copied.
constexpr std::size_t kDirectWrite = 32 * 1024;
constexpr std::size_t kPage = 4096;
constexpr unsigned char kCrLf[2] = {kCr, kLf};

static_assert(kGameTag.size() == kTagLength);

// Bit i is set when p[i] is CR, LF, 0x1A or '['. Reads 64 bytes.
#if defined(__SSE2__)
inline std::uint64_t SpecialMask(const unsigned char* p) {
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i mark = _mm_set1_epi8(static_cast<char>(kEndMark));
  const __m128i tag = _mm_set1_epi8(static_cast<char>(kTagStart));
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, mark), _mm_cmpeq_epi8(v, tag)));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit)) & 0xFFFFu)
            << (16 * k);
  }
  return mask;
}
#else
inline std::uint64_t SpecialMask(const unsigned char* p) {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < kScanWidth; ++i) {
    const unsigned char c = p[i];
    if (c == kCr || c == kLf || c == kEndMark || c == kTagStart) mask |= std::uint64_t{1} << i;
  }
  return mask;
}
#endif

// The kernel copies to and from page-aligned buffers about twice as fast as to the slightly
// offset blocks that malloc gives for large sizes.
constexpr std::align_val_t kPageAlignment{4096};
struct PageAlignedDelete {
  void operator()(unsigned char* p) const { ::operator delete[](p, kPageAlignment); }
};
using PageAlignedBuffer = std::unique_ptr<unsigned char[], PageAlignedDelete>;
PageAlignedBuffer NewPageAligned(std::size_t size) {
  return PageAlignedBuffer(static_cast<unsigned char*>(::operator new[](size, kPageAlignment)));
}

// Copies n bytes. glibc's memcpy hands large copies to the CPU's string move, which runs at
// half speed when source and destination lie differently within a cache line, as a span of the
// read buffer and its place in the output buffer mostly do; a plain vector loop does not care.
inline void CopyBytes(unsigned char* to, const unsigned char* from, std::size_t n) {
#if defined(__SSE2__)
  for (; n >= 64; n -= 64, from += 64, to += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 48), d);
  }
#endif
  std::memcpy(to, from, n);
}

class Copier {
 public:
  Copier(File& in, File& out, CopyCounts& counts, CopyProgress& progress)
      : in_(in),
        out_(out),
        counts_(counts),
        progress_(progress),
        input_(NewPageAligned(kCopyBlockSize + kScanWidth)),
        output_(NewPageAligned(kCopyBlockSize)) {
    std::memset(input_.get() + kCopyBlockSize, 0, kScanWidth);
    const std::uint64_t rest = counts_.lines % 1000;
    untilThousand_ = 1000 - rest;
  }

  CopyFailure Run(std::string_view prefix) {
    failure_.writeCode = out_.SeekEnd(position_);
    if (failure_.failed()) return failure_;
    Emit(reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size());
    bool first = true;
    bool endMark = false;
    for (;;) {
      std::size_t got = 0;
      if (!FillBlock(got)) return failure_;
      if (got == 0) break;
      const unsigned char* b = input_.get();
      const unsigned char* e = b + got;
      if (first) {
        first = false;
        if (got >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) b += 3;
      }
      endMark = CopyBlock(b, e);
      if (failure_.failed()) return failure_;
      if (endMark || got < kCopyBlockSize) break;
    }
    if (!endMark) {
      if (pendingCr_) {
        Emit(kCrLf + 1, 1);
      } else if (lineOpen_) {
        Emit(kCrLf, 2);
        EndLine();
      }
    }
    FlushOutput();
    return failure_;
  }

 private:
  // Reads until the block is full or the file ends.
  bool FillBlock(std::size_t& got) {
    got = 0;
    while (got < kCopyBlockSize) {
      std::size_t n = 0;
      const IoResult code = in_.Read(input_.get() + got, kCopyBlockSize - got, n);
      if (code != kIoOk) {
        failure_.readCode = code;
        return false;
      }
      if (n == 0) break;
      got += n;
    }
    return true;
  }

  // Copies the bytes [b, e) of one block; true when the end mark 0x1A was reached.
  bool CopyBlock(const unsigned char* b, const unsigned char* e) {
    const unsigned char* emitFrom = b;   // bytes before this are in the output already
    const unsigned char* resume = b;     // scanning goes on from here
    const unsigned char* lineStart = b;  // the current line's first byte in this block
    if (pendingCr_ && b < e) {
      pendingCr_ = false;
      if (*b == kLf) {  // the LF of a CR LF split by the block's edge: copied as it stands
        resume = b + 1;
        lineStart = resume;
      } else {  // the CR was a line end of its own: complete it to CR LF
        Emit(kCrLf + 1, 1);
      }
    }
    if (carryLength_ > 0 && lineStart == b && !lineHasGame_ && CarryHoldsTag(b, e)) FoundGame();

    for (const unsigned char* base = resume; base < e; base += kScanWidth) {
      std::uint64_t mask = SpecialMask(base);
      const auto left = static_cast<std::size_t>(e - base);
      if (left < kScanWidth) mask &= (std::uint64_t{1} << left) - 1;
      while (mask != 0) {
        const unsigned char* q = base + std::countr_zero(mask);
        mask &= mask - 1;
        if (q < resume) continue;
        switch (*q) {
          case kTagStart:
            // A tag cut by the block's edge is found through the carry of the next block.
            if (!lineHasGame_ && static_cast<std::size_t>(e - q) >= kTagLength &&
                std::memcmp(q, kGameTag.data(), kTagLength) == 0) {
              FoundGame();
            }
            break;
          case kCr:
            if (q + 1 == e) {
              pendingCr_ = true;
              resume = e;
            } else if (q[1] == kLf) {
              resume = q + 2;
            } else {
              Emit(emitFrom, static_cast<std::size_t>(q + 1 - emitFrom));
              Emit(kCrLf + 1, 1);
              emitFrom = q + 1;
              resume = q + 1;
            }
            lineStart = resume;
            EndLine();
            break;
          case kLf:
            Emit(emitFrom, static_cast<std::size_t>(q - emitFrom));
            Emit(kCrLf, 2);
            emitFrom = q + 1;
            resume = q + 1;
            lineStart = resume;
            EndLine();
            break;
          default:  // kEndMark: a line ends before it, and nothing from it on is copied
            if (q > lineStart) lineOpen_ = true;
            Emit(emitFrom, static_cast<std::size_t>(q - emitFrom));
            if (lineOpen_) {
              Emit(kCrLf, 2);
              EndLine();
            }
            return true;
        }
      }
    }
    if (e > lineStart) lineOpen_ = true;
    Emit(emitFrom, static_cast<std::size_t>(e - emitFrom));
    KeepCarry(b, lineStart, e);
    return false;
  }

  // Keeps the last bytes of a line that goes on in the next block, so that a tag cut by the
  // block's edge is still found.
  void KeepCarry(const unsigned char* b, const unsigned char* lineStart, const unsigned char* e) {
    const auto inBlock = static_cast<std::size_t>(e - lineStart);
    if (lineHasGame_ || pendingCr_) {
      carryLength_ = 0;
    } else if (lineStart == b && inBlock < kCarryMax) {  // a short block: older bytes count too
      unsigned char joined[2 * kCarryMax];
      std::memcpy(joined, carry_, carryLength_);
      std::memcpy(joined + carryLength_, b, inBlock);
      const std::size_t total = carryLength_ + inBlock;
      const std::size_t keep = std::min(total, kCarryMax);
      std::memcpy(carry_, joined + total - keep, keep);
      carryLength_ = keep;
    } else {
      const std::size_t keep = std::min(inBlock, kCarryMax);
      std::memcpy(carry_, e - keep, keep);
      carryLength_ = keep;
    }
  }

  // True when a tag begins in the carried bytes and ends in the block [b, e).
  bool CarryHoldsTag(const unsigned char* b, const unsigned char* e) const {
    unsigned char joined[2 * kCarryMax];
    std::memcpy(joined, carry_, carryLength_);
    const std::size_t more = std::min(static_cast<std::size_t>(e - b), kCarryMax);
    std::memcpy(joined + carryLength_, b, more);
    const std::size_t total = carryLength_ + more;
    for (std::size_t i = 0; i < carryLength_ && i + kTagLength <= total; ++i) {
      if (std::memcmp(joined + i, kGameTag.data(), kTagLength) == 0) return true;
    }
    return false;
  }

  void FoundGame() {
    ++counts_.games;
    lineHasGame_ = true;
  }

  void EndLine() {
    lineOpen_ = false;
    lineHasGame_ = false;
    carryLength_ = 0;
    ++counts_.lines;
    if (--untilThousand_ == 0) {
      untilThousand_ = 1000;
      progress_.Thousand();
    }
  }

  // Output. Writes end on page boundaries of the destination wherever they can, and come from
  // memory that lies like the destination's bytes within a page: the kernel copies about twice
  // as slowly between mutually misaligned addresses, and an append rarely starts on a page
  // boundary. A long span is written straight from the read buffer when it lies that way, and
  // otherwise copied through the (page-aligned) output buffer.
  void Emit(const unsigned char* p, std::size_t n) {
    if (n >= kDirectWrite) {
      if (outputLength_ + kPage > kCopyBlockSize) FlushWholePages();
      const std::size_t fill = (kPage - (position_ + outputLength_) % kPage) % kPage;
      if (reinterpret_cast<std::uintptr_t>(p + fill) % kPage == 0) {
        std::memcpy(output_.get() + outputLength_, p, fill);
        outputLength_ += fill;
        FlushOutput();
        const std::size_t whole = (n - fill) / kPage * kPage;
        Write(p + fill, whole);
        outputLength_ = n - fill - whole;
        std::memcpy(output_.get(), p + fill + whole, outputLength_);
        return;
      }
    }
    while (n > 0) {
      if (outputLength_ == kCopyBlockSize) FlushWholePages();
      const std::size_t part = std::min(n, kCopyBlockSize - outputLength_);
      CopyBytes(output_.get() + outputLength_, p, part);
      outputLength_ += part;
      p += part;
      n -= part;
    }
  }

  // Writes the buffered bytes up to the last page boundary; the rest stays buffered.
  void FlushWholePages() {
    std::size_t keep = (position_ + outputLength_) % kPage;
    if (keep >= outputLength_) keep = 0;
    Write(output_.get(), outputLength_ - keep);
    std::memmove(output_.get(), output_.get() + outputLength_ - keep, keep);
    outputLength_ = keep;
  }

  void FlushOutput() {
    if (outputLength_ == 0) return;
    Write(output_.get(), outputLength_);
    outputLength_ = 0;
  }

  void Write(const unsigned char* p, std::size_t n) {
    if (failure_.failed() || n == 0) return;
    const IoResult code = out_.Write(p, n);
    if (code != kIoOk) failure_.writeCode = code;
    position_ += n;
  }

  File& in_;
  File& out_;
  CopyCounts& counts_;
  CopyProgress& progress_;
  PageAlignedBuffer input_;   // one block, plus room for the last 64-byte scan
  PageAlignedBuffer output_;  // lines whose line ends were changed
  std::size_t outputLength_ = 0;
  std::uint64_t position_ = 0;  // where the next write lands in the output file
  std::uint64_t untilThousand_ = 1000;
  bool lineOpen_ = true;      // a line has begun that is not ended yet (the first one always)
  bool pendingCr_ = false;    // the previous block ended with a CR that ended a line
  bool lineHasGame_ = false;  // the current line was counted as a game already
  unsigned char carry_[kCarryMax] = {};
  std::size_t carryLength_ = 0;
  CopyFailure failure_;
};

}  // namespace

CopyFailure CopyLines(File& in, File& out, std::string_view prefix, CopyCounts& counts,
                      CopyProgress& progress) {
  Copier copier(in, out, counts, progress);
  return copier.Run(prefix);
}

}  // namespace amassor
