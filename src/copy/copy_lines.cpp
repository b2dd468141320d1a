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

#include "copy/copy_chunks.h"
#include "copy/copy_output.h"
#include "copy/copy_scan.h"
#include "platform/mapped_reader.h"

namespace amassor {

namespace {

using chunks::BitsBelow;
using chunks::ScanState;
using scan::ChunkMasks;
using scan::kChunk;
using scan::kCr;
using scan::kLf;

constexpr unsigned char kCrLf[2] = {kCr, kLf};

static_assert(kWindowSlack >= 2 * kChunk);
static_assert(kMappedWindowSize % kChunk == 0 && (kReadBufferSize - kWindowSlack) % kChunk == 0);

class Copier final : public WindowVisitor {
 public:
  Copier(CopySource& in, File& out, CopyCounts& counts, CopyProgress& progress)
      : in_(in), counts_(counts), progress_(progress), output_(out, progress) {
    untilThousand_ = 1000 - static_cast<std::int64_t>(counts_.lines % 1000);
  }

  CopyFailure Run(std::string_view prefix) {
    CopyFailure failure;
    failure.writeCode = output_.Start(prefix);
    if (failure.failed()) return failure;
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
      failure.writeCode = output_.writeCode();
      if (failure.failed()) return failure;
      if (read != kIoOk) {
        failure.readCode = read;
        return failure;
      }
      if (!more) break;
      if (!ended_) EndData();
      if (textAfterMark_) counts_.endMarks.push_back(stop_);
      ++member_;
    }
    output_.Finish();
    failure.writeCode = output_.writeCode();
    return failure;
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

  // The window's bytes, 64 at a time (copy/copy_chunks.h); false at a failed write. The state
  // the chunks change lives in a local copy meanwhile.
  template <typename Isa>
  bool Scan(const ReadWindow& window) {
    const unsigned char* const data = window.data;
    std::size_t from = 0;
    if (first_) {
      first_ = false;
      if (window.size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) from = 3;
    }
    ScanState s = Load();
    unsigned char* const flushAt = output_.flushAt();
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
        output_.FlushWholePages();
        if (output_.writeCode() != kIoOk) return false;
        s.out = output_.cursor();
      }
      const ChunkMasks m = Isa::Classify(data + at);
      if (from == 0 && at + kChunk <= window.size && (m.tag | m.mark) == 0 &&
          chunks::PlainCrLf<Isa>(progress_, s, m, data + at)) {
        continue;
      }
      const std::size_t hi = std::min(kChunk, window.size - at);
      if (chunks::Chunk<Isa>(progress_, s, m, data + at, from, hi)) {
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
  ScanState Load() const {
    return {output_.cursor(), counts_.lines,  counts_.games, lastGameLine_,
            prevCr_,          untilThousand_, untilCheck_,   lineOpen_};
  }
  void Store(const ScanState& s) {
    output_.SetCursor(s.out);
    counts_.lines = s.lines;
    counts_.games = s.games;
    lastGameLine_ = s.lastGameLine;
    prevCr_ = s.prevCr;
    untilThousand_ = s.untilThousand;
    untilCheck_ = s.untilCheck;
    lineOpen_ = s.lineOpen;
  }

  // The end of the data: an unended line (always the first one) gets its CR LF. A member may
  // end without a chunk of its own (an empty one), so the room is looked at here too.
  void EndData() {
    if (!lineOpen_) return;
    if (output_.full()) output_.FlushWholePages();
    unsigned char* const out = output_.cursor();
    std::memcpy(out, kCrLf, 2);
    output_.SetCursor(out + 2);
    lineOpen_ = false;
    chunks::CountLines(progress_, counts_.lines, untilThousand_, 1);
  }

  CopySource& in_;
  CopyCounts& counts_;
  CopyProgress& progress_;
  CopyOutput output_;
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

// A plain file: one member, its whole content, shown to the tap where there is one.
class FileSource final : public CopySource {
 public:
  FileSource(File& file, std::uint64_t limit, InputTap* tap)
      : file_(file), limit_(limit), tap_(tap) {}
  IoResult NextMember(WindowVisitor& visitor, bool& more) override {
    more = !done_;
    if (done_) return kIoOk;
    done_ = true;
    if (tap_ == nullptr) return ReadInWindows(file_, visitor, limit_);
    TappedWindows tapped(visitor, *tap_);
    return ReadInWindows(file_, tapped, limit_);
  }

 private:
  File& file_;
  std::uint64_t limit_;
  InputTap* tap_;
  bool done_ = false;
};

}  // namespace

CopyFailure CopyLines(File& in, File& out, std::string_view prefix, CopyCounts& counts,
                      CopyProgress& progress, std::uint64_t inputLimit, InputTap* tap) {
  FileSource source(in, inputLimit, tap);
  return CopyMembers(source, out, prefix, counts, progress);
}

CopyFailure CopyMembers(CopySource& source, File& out, std::string_view prefix, CopyCounts& counts,
                        CopyProgress& progress) {
  Copier copier(source, out, counts, progress);
  return copier.Run(prefix);
}

void SetCopyAvx2ForTesting(bool allowed) { g_allowAvx2 = allowed; }

}  // namespace amassor
