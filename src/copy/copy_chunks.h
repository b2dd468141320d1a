// The copy's rules for one chunk of 64 input bytes, given its bit masks (copy/copy_scan.h):
// where its lines end (CR, CR LF or a lone LF), which of them hold the game tag, whether the
// end mark 0x1A stops the data in it, and its bytes put into the output with every line ended
// by CR LF. Only the copy (copy/copy_lines.cpp) includes this; the functions are templates over
// the instruction set so that each is built into that set's scan.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "copy/copy_lines.h"
#include "copy/copy_scan.h"

namespace amassor::chunks {

using scan::ChunkMasks;
using scan::kChunk;
using scan::kCr;
using scan::kLf;

static_assert(kGameTag.size() == 8);

inline std::uint64_t BitsBelow(std::size_t n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// The tag's eight bytes as one word, as memcpy reads them.
inline std::uint64_t TagWord() {
  std::uint64_t word;
  std::memcpy(&word, kGameTag.data(), sizeof word);
  return word;
}

// What the chunks change, held in locals while a window is scanned: stores into the output
// bytes could otherwise change the copier's members, as far as the compiler knows, and each
// would be reloaded.
struct ScanState {
  unsigned char* out;  // where the next output byte goes
  std::uint64_t lines;
  std::uint64_t games;
  std::uint64_t lastGameLine;  // the number of the last line counted as a game
  std::uint64_t prevCr;        // 1 when the byte before the chunk is a CR
  std::int64_t untilThousand;  // lines left before the next thousand is told
  std::int64_t untilCheck;     // input bytes left before the next check (at below 0)
  bool lineOpen;               // a line has begun that is not ended yet
};

// Counts `ended` lines more; reaching a thousand is told to the progress (a chunk ends fewer
// than 1000 lines, so at most once a call).
inline void CountLines(CopyProgress& progress, std::uint64_t& lines, std::int64_t& untilThousand,
                       unsigned ended) {
  lines += ended;
  untilThousand -= ended;
  if (untilThousand <= 0) {
    untilThousand += 1000;
    progress.Thousand();
  }
}

// The common chunk: 64 bytes without a tag or an end mark whose line ends are all CR LF
// are copied as they stand. False (nothing done) for any other chunk.
template <typename Isa>
bool PlainCrLf(CopyProgress& progress, ScanState& s, const ChunkMasks& m, const unsigned char* p) {
  const std::uint64_t crBeforeLf = (m.lf >> 1) | (std::uint64_t{p[64] == kLf} << 63);
  const std::uint64_t lfAfterCr = (m.cr << 1) | s.prevCr;
  if (((m.cr & ~crBeforeLf) | (m.lf & ~lfAfterCr)) != 0) return false;
  Isa::Copy64(s.out, p);
  s.out += kChunk;
  s.lineOpen = (m.lf >> 63) == 0;
  s.prevCr = m.cr >> 63;
  CountLines(progress, s.lines, s.untilThousand, Isa::Popcount(m.lf));
  return true;
}

// Copies the bytes [lo, hi) of the 64 at p, whose masks are m (p[hi...] are the next bytes of the
// file, or zeros past its end). True when the end mark 0x1A was reached (it and what follows are
// not copied).
template <typename Isa>
bool Chunk(CopyProgress& progress, ScanState& s, const ChunkMasks& m, const unsigned char* p,
           std::size_t lo, std::size_t hi) {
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
  const std::uint64_t tagWord = TagWord();
  for (std::uint64_t tags = m.tag & valid; tags != 0; tags &= tags - 1) {
    const auto i = static_cast<std::size_t>(std::countr_zero(tags));
    std::uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    const std::uint64_t line = s.lines + Isa::Popcount(lineEnds & BitsBelow(i));
    const bool counted = word == tagWord && line != s.lastGameLine;
    s.games += counted;
    s.lastGameLine = counted ? line : s.lastGameLine;
  }

  // The bytes, with CR put in before a lone LF and LF after a lone CR. A whole chunk whose
  // only fixes are lone LFs (a Unix file's) is expanded in one go.
  if (loneCr == 0 && lo == 0 && hi == kChunk) {
    s.out = Isa::ExpandLf(s.out, p, lf & ~lfAfterCr);
    s.lineOpen = (lf >> 63) == 0;
    s.prevCr = cr >> 63;
    CountLines(progress, s.lines, s.untilThousand, Isa::Popcount(lf));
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
  CountLines(progress, s.lines, s.untilThousand, Isa::Popcount(lineEnds));
  return marks != 0;
}

}  // namespace amassor::chunks
