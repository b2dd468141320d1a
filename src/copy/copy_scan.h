// The processor-specific half of the drop run's copy (copy/copy_lines.cpp): for each instruction
// set, reading 64 bytes into bit masks of the bytes that matter, copying 64 bytes, counting
// bits, and expanding 64 bytes with a CR put in before each lone LF. PlainIsa is the baseline
// (SSE2 on x86-64, plain loops elsewhere); Avx2Isa is built beside it on x86-64 and chosen at
// run time where the processor has AVX2. Only copy_lines.cpp includes this.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Where the compiler can build AVX2 code beside the baseline (x86-64 with GCC or Clang).
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define AMASSOR_COPY_AVX2 1
#endif

namespace amassor::scan {

inline constexpr unsigned char kCr = 13;
inline constexpr unsigned char kLf = 10;
inline constexpr unsigned char kEndMark = 0x1A;
inline constexpr unsigned char kTagStart = '[';
inline constexpr unsigned char kTagNext = 'E';  // the tag's second byte: "[E" is rare in PGN text
inline constexpr std::size_t kChunk = 64;
// The most bytes an expand writes for one chunk, counted from where its output begins: every
// byte an LF with its CR, and the last 16-byte store's overrun.
inline constexpr std::size_t kExpandRoom = 2 * kChunk + 16;

// Bit i of each mask stands for p[i]; tag marks where "[E" begins.
struct ChunkMasks {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t mark = 0;
  std::uint64_t tag = 0;
};

// Writes the 64 bytes at p to out with a CR put in before each byte whose bit is set in
// `lfs`; gives the end of what was written. One step per CR put in: the baseline's way.
template <typename Isa>
unsigned char* ExpandBySteps(unsigned char* out, const unsigned char* p, std::uint64_t lfs) {
  std::size_t start = 0;
  for (; lfs != 0; lfs &= lfs - 1) {
    const auto i = static_cast<std::size_t>(std::countr_zero(lfs));
    Isa::Copy64(out, p + start);
    out += i - start;
    *out++ = kCr;
    start = i;
  }
  Isa::Copy64(out, p + start);
  return out + (kChunk - start);
}

struct PlainIsa {
#if defined(__SSE2__)
  static std::uint64_t Mask16(__m128i hits, int part) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)) & 0xFFFFu)
           << (16 * part);
  }
  static ChunkMasks Classify(const unsigned char* p) {
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
    const __m128i mark = _mm_set1_epi8(static_cast<char>(kEndMark));
    const __m128i tag = _mm_set1_epi8(static_cast<char>(kTagStart));
    const __m128i next = _mm_set1_epi8(static_cast<char>(kTagNext));
    ChunkMasks m;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
      m.cr |= Mask16(_mm_cmpeq_epi8(v, cr), k);
      m.lf |= Mask16(_mm_cmpeq_epi8(v, lf), k);
      m.mark |= Mask16(_mm_cmpeq_epi8(v, mark), k);
      m.tag |= Mask16(_mm_and_si128(_mm_cmpeq_epi8(v, tag), _mm_cmpeq_epi8(w, next)), k);
    }
    return m;
  }
#else
  static ChunkMasks Classify(const unsigned char* p) {
    ChunkMasks m;
    for (std::size_t i = 0; i < kChunk; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (p[i] == kCr) m.cr |= bit;
      if (p[i] == kLf) m.lf |= bit;
      if (p[i] == kEndMark) m.mark |= bit;
      if (p[i] == kTagStart && p[i + 1] == kTagNext) m.tag |= bit;
    }
    return m;
  }
#endif
  static void Copy64(unsigned char* to, const unsigned char* from) { std::memcpy(to, from, 64); }
  // Without a popcount instruction std::popcount is a library call; this is a few steps.
  static unsigned Popcount(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
  }
  // SSE2 has no byte shuffle: one step per lone LF.
  static unsigned char* ExpandLf(unsigned char* out, const unsigned char* p, std::uint64_t lfs) {
    return ExpandBySteps<PlainIsa>(out, p, lfs);
  }
};

#if defined(AMASSOR_COPY_AVX2)
// For each pattern of lone LFs among 8 bytes (bit j: byte j), the byte shuffle that spreads the
// 8 bytes out with a CR before each such LF: index j takes byte j, index 8 a CR (the register's
// upper half holds CRs); the entries after the 8 + k bytes are left zero.
inline constexpr auto kExpandShuffles = [] {
  std::array<std::array<unsigned char, 16>, 256> table{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    std::size_t at = 0;
    for (unsigned j = 0; j < 8; ++j) {
      if ((bits >> j) & 1u) table[bits][at++] = 8;
      table[bits][at++] = static_cast<unsigned char>(j);
    }
  }
  return table;
}();

struct Avx2Isa {
  __attribute__((target("avx2"))) static std::uint64_t Mask64(__m256i low, __m256i high) {
    const auto a = static_cast<std::uint32_t>(_mm256_movemask_epi8(low));
    const auto b = static_cast<std::uint32_t>(_mm256_movemask_epi8(high));
    return a | (static_cast<std::uint64_t>(b) << 32);
  }
  __attribute__((target("avx2"))) static ChunkMasks Classify(const unsigned char* p) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 33));
    const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
    const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLf));
    const __m256i mark = _mm256_set1_epi8(static_cast<char>(kEndMark));
    const __m256i tag = _mm256_set1_epi8(static_cast<char>(kTagStart));
    const __m256i next = _mm256_set1_epi8(static_cast<char>(kTagNext));
    ChunkMasks m;
    m.cr = Mask64(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(b, cr));
    m.lf = Mask64(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(b, lf));
    m.mark = Mask64(_mm256_cmpeq_epi8(a, mark), _mm256_cmpeq_epi8(b, mark));
    m.tag = Mask64(_mm256_and_si256(_mm256_cmpeq_epi8(a, tag), _mm256_cmpeq_epi8(a1, next)),
                   _mm256_and_si256(_mm256_cmpeq_epi8(b, tag), _mm256_cmpeq_epi8(b1, next)));
    return m;
  }
  __attribute__((target("avx2"))) static void Copy64(unsigned char* to, const unsigned char* from) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), b);
  }
  __attribute__((target("popcnt"))) static unsigned Popcount(std::uint64_t x) {
    return static_cast<unsigned>(__builtin_popcountll(x));
  }
  // Eight bytes at a time through the shuffle table, without a branch: each group is one
  // 16-byte store, and the next group's store begins where its bytes end. A chunk with one or
  // no lone LF is still copied in one go.
  __attribute__((target("avx2,popcnt"))) static unsigned char* ExpandLf(unsigned char* out,
                                                                        const unsigned char* p,
                                                                        std::uint64_t lfs) {
    if ((lfs & (lfs - 1)) == 0) return ExpandBySteps<Avx2Isa>(out, p, lfs);
    const __m128i crs = _mm_set_epi8(kCr, kCr, kCr, kCr, kCr, kCr, kCr, kCr, 0, 0, 0, 0, 0, 0, 0, 0);
    for (std::size_t g = 0; g < 8; ++g) {
      const auto bits = static_cast<unsigned>(lfs >> (8 * g)) & 0xFFu;
      const __m128i bytes =
          _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * g)), crs);
      const __m128i shuffle =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kExpandShuffles[bits].data()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, shuffle));
      out += 8 + static_cast<unsigned>(__builtin_popcount(bits));
    }
    return out;
  }
};
#endif

}  // namespace amassor::scan
