// The drop run's copy. The input comes in windows (mapped where possible) and is taken 64 bytes
// at a time: one pass classifies the bytes that matter (CR, LF, 0x1A and the tag's '[') into
// bit masks (copy/copy_scan.h) and copies the 64 bytes into the output buffer. The line ends are
// counted with the masks, without a step per line; a chunk of a Unix file gets the CRs before
// its LFs put in by one expand, and only a lone CR, an end mark or a byte-order mark costs a
// step per line end. Every window has readable bytes after it (its slack), so the 64-byte
// copies may run past the bytes they need, and a CR LF pair or a tag split by a window's edge is
// seen whole from the window where it begins.
#include "copy/copy_lines.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "common/page_buffer.h"
#include "copy/copy_scan.h"
#include "platform/mapped_reader.h"

namespace amassor {

namespace {

using scan::ChunkMasks;
using scan::kChunk;
using scan::kCr;
using scan::kEndMark;
using scan::kLf;

constexpr std::size_t kPage = kPageSize;
// Room the output buffer keeps for one chunk: 64 bytes, 64 put-in bytes, a 64-byte copy's
// overrun, and a final CR LF.
constexpr std::size_t kChunkRoom = 256;
static_assert(kChunkRoom >= scan::kExpandRoom + 2);
constexpr unsigned char kCrLf[2] = {kCr, kLf};
// The tag's eight bytes as one word, as memcpy reads them.
const std::uint64_t kTagWord = [] {
  std::uint64_t word;
  std::memcpy(&word, kGameTag.data(), sizeof word);
  return word;
}();

static_assert(kGameTag.size() == 8);
static_assert(kWindowSlack >= 2 * kChunk);
static_assert(kMappedWindowSize % kChunk == 0 && (kReadBufferSize - kWindowSlack) % kChunk == 0);

inline std::uint64_t BitsBelow(std::size_t n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

class Copier final : public WindowVisitor {
 public:
  Copier(CopySource& in, File& out, CopyCounts& counts, CopyProgress& progress)
      : in_(in),
        out_(out),
        counts_(counts),
        progress_(progress),
        output_(NewPageAligned(kCopyOutputSize + kChunkRoom)) {
    untilThousand_ = 1000 - static_cast<std::int64_t>(counts_.lines % 1000);
  }

  CopyFailure Run(std::string_view prefix) {
    std::uint64_t position = 0;
    failure_.writeCode = out_.SeekEnd(position);
    if (failure_.failed()) return failure_;
    written_ = position;
    begin_ = cursor_ = static_cast<std::size_t>(position % kPage);
    Append(reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size());
    for (;;) {
      // Each member begins as a file does: at its first byte, in its first line.
      first_ = true;
      ended_ = false;
      lineOpen_ = true;
      prevCr_ = 0;
      memberLines_ = counts_.lines;
      stop_ = EndMarkStop{};
      stop_.member = member_;
      textAfterMark_ = false;
      bool more = false;
      const IoResult read = in_.NextMember(*this, more);
      if (failure_.failed()) return failure_;
      if (read != kIoOk) {
        failure_.readCode = read;
        return failure_;
      }
      if (!more) break;
      if (!ended_) EndData();
      if (textAfterMark_) counts_.endMarks.push_back(stop_);
      ++member_;
    }
    Write(output_.get() + begin_, cursor_ - begin_);
    return failure_;
  }

  bool Visit(const ReadWindow& window) override;

  // After the end mark the rest of the member is read only to count its bytes and to tell
  // whether any of them is more than the padding that follows such a mark (another 0x1A, NUL,
  // blank, tab, CR, LF); the progress gets its checks meanwhile.
  void CountAfterMark(const unsigned char* p, std::size_t n) {
    stop_.bytesAfter += n;
    for (std::size_t i = 0; i < n && !textAfterMark_; ++i) {
      const unsigned char b = p[i];
      textAfterMark_ = b != 0x1A && b != 0x00 && b != 0x20 && b != 0x09 && b != 0x0D && b != 0x0A;
    }
    untilCheck_ -= static_cast<std::int64_t>(n);
    if (untilCheck_ < 0) {
      progress_.Check();
      untilCheck_ = static_cast<std::int64_t>(kCopyCheckInterval);
    }
  }

  // The window's bytes, 64 at a time; false at the end mark or a failed write. The state the
  // chunks change lives in a local copy meanwhile: stores into the output bytes could
  // otherwise change the members, as far as the compiler knows, and each would be reloaded.
  template <typename Isa>
  bool Scan(const ReadWindow& window) {
    const unsigned char* const data = window.data;
    std::size_t from = 0;
    if (first_) {
      first_ = false;
      if (window.size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) from = 3;
    }
    ScanState s = Load();
    unsigned char* const flushAt = output_.get() + kCopyOutputSize - kChunkRoom;
    for (std::size_t at = 0; at < window.size; at += kChunk) {
      s.untilCheck -= static_cast<std::int64_t>(kChunk);
      if (s.untilCheck < 0) {
        Store(s);
        progress_.Check();
        s = Load();
        s.untilCheck += static_cast<std::int64_t>(kCopyCheckInterval);
      }
      if (s.out > flushAt) {
        Store(s);
        FlushWholePages();
        if (failure_.failed()) return false;
        s.out = output_.get() + cursor_;
      }
      const ChunkMasks m = Isa::Classify(data + at);
      if (from == 0 && at + kChunk <= window.size && (m.tag | m.mark) == 0 &&
          PlainCrLf<Isa>(s, m, data + at)) {
        continue;
      }
      const std::size_t hi = std::min(kChunk, window.size - at);
      if (Chunk<Isa>(s, m, data + at, from, hi)) {
        Store(s);
        // The line of the member the mark stands in: those it ended before it, and one.
        stop_.line = counts_.lines - memberLines_ + 1;
        EndData();
        ended_ = true;
        const std::uint64_t marks = m.mark & BitsBelow(hi) & ~BitsBelow(from);
        const std::size_t mark = at + static_cast<std::size_t>(std::countr_zero(marks));
        CountAfterMark(data + mark + 1, window.size - mark - 1);
        return true;
      }
      from = 0;
    }
    Store(s);
    return true;
  }

 private:
  struct ScanState {
    unsigned char* out;  // where the next output byte goes
    std::uint64_t lines;
    std::uint64_t games;
    std::uint64_t lastGameLine;
    std::uint64_t prevCr;
    std::int64_t untilThousand;
    std::int64_t untilCheck;
    bool lineOpen;
  };
  ScanState Load() const {
    return {output_.get() + cursor_, counts_.lines, counts_.games, lastGameLine_, prevCr_,
            untilThousand_,          untilCheck_,   lineOpen_};
  }
  void Store(const ScanState& s) {
    cursor_ = static_cast<std::size_t>(s.out - output_.get());
    counts_.lines = s.lines;
    counts_.games = s.games;
    lastGameLine_ = s.lastGameLine;
    prevCr_ = s.prevCr;
    untilThousand_ = s.untilThousand;
    untilCheck_ = s.untilCheck;
    lineOpen_ = s.lineOpen;
  }

  // The common chunk: 64 bytes without a tag or an end mark whose line ends are all CR LF
  // are copied as they stand. False (nothing done) for any other chunk.
  template <typename Isa>
  bool PlainCrLf(ScanState& s, const ChunkMasks& m, const unsigned char* p) {
    const std::uint64_t crBeforeLf = (m.lf >> 1) | (std::uint64_t{p[64] == kLf} << 63);
    const std::uint64_t lfAfterCr = (m.cr << 1) | s.prevCr;
    if (((m.cr & ~crBeforeLf) | (m.lf & ~lfAfterCr)) != 0) return false;
    Isa::Copy64(s.out, p);
    s.out += kChunk;
    s.lineOpen = (m.lf >> 63) == 0;
    s.prevCr = m.cr >> 63;
    CountLines(s, Isa::Popcount(m.lf));
    return true;
  }

  void CountLines(ScanState& s, unsigned ended) { CountLines(s.lines, s.untilThousand, ended); }

  // Counts `ended` lines more; reaching a thousand is told to the progress (a chunk ends fewer
  // than 1000 lines, so at most once a call).
  void CountLines(std::uint64_t& lines, std::int64_t& untilThousand, unsigned ended) {
    lines += ended;
    untilThousand -= ended;
    if (untilThousand <= 0) {
      untilThousand += 1000;
      progress_.Thousand();
    }
  }

  // Copies the bytes [lo, hi) of the 64 at p, whose masks are m (p[hi...] are the next bytes of the
  // file, or zeros past its end). True when the end mark 0x1A was reached (it and what follows are
  // not copied).
  template <typename Isa>
  bool Chunk(ScanState& s, const ChunkMasks& m, const unsigned char* p, std::size_t lo,
             std::size_t hi) {
    std::uint64_t valid = BitsBelow(hi) & ~BitsBelow(lo);
    const std::uint64_t marks = m.mark & valid;
    if (marks != 0) {
      hi = static_cast<std::size_t>(std::countr_zero(marks));
      valid &= BitsBelow(hi);
    }
    const std::uint64_t cr = m.cr & valid;
    const std::uint64_t lf = m.lf & valid;
    const std::uint64_t crBeforeLf = cr & ((m.lf >> 1) | (std::uint64_t{p[64] == kLf} << 63));
    const std::uint64_t lfAfterCr = lf & ((m.cr << 1) | s.prevCr);
    const std::uint64_t loneCr = cr & ~crBeforeLf;
    const std::uint64_t lineEnds = lf | loneCr;

    // A line holding the tag counts once: known by its number (the lines ended before it).
    for (std::uint64_t tags = m.tag & valid; tags != 0; tags &= tags - 1) {
      const auto i = static_cast<std::size_t>(std::countr_zero(tags));
      std::uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      const std::uint64_t line = s.lines + Isa::Popcount(lineEnds & BitsBelow(i));
      const bool counted = word == kTagWord && line != s.lastGameLine;
      s.games += counted;
      s.lastGameLine = counted ? line : s.lastGameLine;
    }

    // The bytes, with CR put in before a lone LF and LF after a lone CR. A whole chunk whose
    // only fixes are lone LFs (a Unix file's) is expanded in one go.
    if (loneCr == 0 && lo == 0 && hi == kChunk) {
      s.out = Isa::ExpandLf(s.out, p, lf & ~lfAfterCr);
      s.lineOpen = (lf >> 63) == 0;
      s.prevCr = cr >> 63;
      CountLines(s, Isa::Popcount(lf));
      return false;
    }
    unsigned char* out = s.out;
    std::size_t start = lo;
    for (std::uint64_t fixes = (lf & ~lfAfterCr) | loneCr; fixes != 0; fixes &= fixes - 1) {
      const auto i = static_cast<std::size_t>(std::countr_zero(fixes));
      Isa::Copy64(out, p + start);
      if ((lf >> i) & 1) {
        out += i - start;
        *out++ = kCr;
        start = i;
      } else {
        out += i + 1 - start;
        *out++ = kLf;
        start = i + 1;
      }
    }
    Isa::Copy64(out, p + start);
    s.out = out + (hi - start);

    if (valid != 0) {
      s.lineOpen = ((lineEnds >> (63 - std::countl_zero(valid))) & 1) == 0;
      s.prevCr = cr >> 63;
    }
    CountLines(s, Isa::Popcount(lineEnds));
    return marks != 0;
  }

  // The end of the data: an unended line (always the first one) gets its CR LF. A member may
  // end without a chunk of its own (an empty one), so the room is looked at here too.
  void EndData() {
    if (!lineOpen_) return;
    if (cursor_ + kChunkRoom > kCopyOutputSize) FlushWholePages();
    std::memcpy(output_.get() + cursor_, kCrLf, 2);
    cursor_ += 2;
    lineOpen_ = false;
    CountLines(counts_.lines, untilThousand_, 1);
  }

  void Append(const unsigned char* p, std::size_t n) {
    while (n > 0) {
      if (cursor_ + kChunkRoom > kCopyOutputSize) FlushWholePages();
      const std::size_t part = std::min(n, kCopyOutputSize - kChunkRoom - cursor_);
      std::memcpy(output_.get() + cursor_, p, part);
      cursor_ += part;
      p += part;
      n -= part;
    }
  }

  // Writes the buffered bytes up to the last page boundary of the file; the rest moves to the
  // buffer's first page.
  void FlushWholePages() {
    const std::size_t whole = cursor_ / kPage * kPage;
    if (whole <= begin_) return;
    Write(output_.get() + begin_, whole - begin_);
    std::memmove(output_.get(), output_.get() + whole, cursor_ - whole);
    cursor_ -= whole;
    begin_ = 0;
  }

  void Write(const unsigned char* p, std::size_t n) {
    if (failure_.failed() || n == 0) return;
    IoResult code = progress_.BeforeWrite(written_, written_ + n, p, n);
    if (code == kIoOk) code = out_.Write(p, n);
    if (code != kIoOk) failure_.writeCode = code;
    written_ += n;
  }

  CopySource& in_;
  File& out_;
  CopyCounts& counts_;
  CopyProgress& progress_;
  // The kernel copies to the page cache about twice as fast from memory that lies like the
  // file's bytes within a page, so the output buffer is page-aligned (common/page_buffer.h)
  // and each byte sits at its file position's offset within a page.
  PageAlignedBuffer output_;
  std::uint64_t written_ = 0;  // the output's length: where the next write goes
  std::size_t begin_ = 0;      // the first byte not written yet
  std::size_t cursor_ = 0;     // where the next byte goes
  std::int64_t untilThousand_ = 1000;
  // Input bytes left before the next progress check (it comes when this goes below 0).
  std::int64_t untilCheck_ = static_cast<std::int64_t>(kCopyCheckInterval);
  std::uint64_t lastGameLine_ = ~std::uint64_t{0};  // the number of the last line counted as a game
  std::uint64_t prevCr_ = 0;                        // 1 when the byte before the chunk is a CR
  bool first_ = true;
  bool ended_ = false;             // the end mark was reached: the rest is only counted
  std::size_t member_ = 0;         // the member being copied, counted from 0
  std::uint64_t memberLines_ = 0;  // counts_.lines when it began
  EndMarkStop stop_;               // where its copy stopped at an end mark
  bool textAfterMark_ = false;     // more than padding follows the mark
  bool lineOpen_ = true;           // a line has begun that is not ended yet (the first one always)
  CopyFailure failure_;
};

// The scan built for each instruction set; flatten builds the whole scan, the classifying
// included, for AVX2.
bool ScanPlain(Copier& copier, const ReadWindow& window) {
  return copier.Scan<scan::PlainIsa>(window);
}
#if defined(AMASSOR_COPY_AVX2)
__attribute__((target("avx2,popcnt"), flatten)) bool ScanAvx2(Copier& copier,
                                                              const ReadWindow& window) {
  return copier.Scan<scan::Avx2Isa>(window);
}
const bool g_hasAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#endif
bool g_allowAvx2 = true;

bool Copier::Visit(const ReadWindow& window) {
  if (ended_) {
    CountAfterMark(window.data, window.size);
    return true;
  }
#if defined(AMASSOR_COPY_AVX2)
  if (g_hasAvx2 && g_allowAvx2) return ScanAvx2(*this, window);
#endif
  return ScanPlain(*this, window);
}

// A plain file: one member, its whole content.
class FileSource final : public CopySource {
 public:
  FileSource(File& file, std::uint64_t limit) : file_(file), limit_(limit) {}
  IoResult NextMember(WindowVisitor& visitor, bool& more) override {
    more = !done_;
    if (done_) return kIoOk;
    done_ = true;
    return ReadInWindows(file_, visitor, limit_);
  }

 private:
  File& file_;
  std::uint64_t limit_;
  bool done_ = false;
};

}  // namespace

CopyFailure CopyLines(File& in, File& out, std::string_view prefix, CopyCounts& counts,
                      CopyProgress& progress, std::uint64_t inputLimit) {
  FileSource source(in, inputLimit);
  return CopyMembers(source, out, prefix, counts, progress);
}

CopyFailure CopyMembers(CopySource& source, File& out, std::string_view prefix, CopyCounts& counts,
                        CopyProgress& progress) {
  Copier copier(source, out, counts, progress);
  return copier.Run(prefix);
}

void SetCopyAvx2ForTesting(bool allowed) { g_allowAvx2 = allowed; }

}  // namespace amassor
