// XXH3-128: the values are xxHash's own (its plain one-shot code, built here without vector
// instructions, and a known answer), however the bytes are given and whichever instruction set
// computes them.
#include "platform/xxh3_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/xxh3_kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

#define XXH_INLINE_ALL
#define XXH_VECTOR XXH_SCALAR
#include <xxhash.h>

namespace amassor {
namespace {

std::string Hex(const Xxh3HashValue& value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : value) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// xxHash's one-shot value, in its canonical order.
Xxh3HashValue Reference(const std::string& bytes) {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.data(), bytes.size()));
  Xxh3HashValue value{};
  std::memcpy(value.data(), canonical.digest, value.size());
  return value;
}

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 4099);
  return bytes;
}

Xxh3HashValue InPieces(const std::string& bytes, std::size_t piece) {
  Xxh3Hash128 hash;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    hash.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  return hash.Value();
}

// Whether the upper halves of the vector registers are in use, as the processor's XINUSE
// says; -1 where it cannot say.
int UpperHalvesInUse() {
#if defined(__x86_64__) && defined(__GNUC__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0) return -1;
  if (__get_cpuid_count(0xD, 1, &a, &b, &c, &d) == 0 || (a & 4) == 0) return -1;
  unsigned low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
  return static_cast<int>((low >> 2) & 1);
#else
  return -1;
#endif
}

// The AVX2 loop leaves the vector registers' upper halves clear: left in use, they would slow
// every SSE instruction the program runs after it several times over.
TEST(Xxh3Hash, TheAvx2LoopLeavesTheUpperHalvesClear) {
  if (UpperHalvesInUse() < 0) GTEST_SKIP() << "the processor does not say";
  const std::string bytes = Pattern(70001);
  for (const std::size_t piece : {100u, 16384u, 70001u}) {
    Xxh3Hash128 hash;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      hash.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
      ASSERT_EQ(UpperHalvesInUse(), 0) << "after an update, pieces of " << piece;
    }
    const Xxh3HashValue value = hash.Value();
    ASSERT_EQ(UpperHalvesInUse(), 0) << "after the value, pieces of " << piece;
    EXPECT_EQ(value, Reference(bytes));
  }
}

TEST(Xxh3Hash, KnownAnswer) {
  EXPECT_EQ(Hex(Xxh3Hash128Of("", 0)), "99aa06d3014798d86001c324468d497f");
}

// Lengths on both sides of XXH3's edges: its short inputs (16, 128, 240), its buffer (256),
// a stripe (64) and a block (1024); and two MiB and more.
TEST(Xxh3Hash, XxHashsValueHoweverGivenAndByEitherInstructionSet) {
#if defined(__x86_64__) && defined(__GNUC__)
  ASSERT_NE(xxh3::kAvx2Kernels, nullptr) << "the AVX2 loop is not in the build";
#endif
  for (const std::size_t size : {0u, 1u, 16u, 17u, 128u, 129u, 240u, 241u, 255u, 256u, 257u, 1023u,
                                 1024u, 1025u, 4113u, 70001u, (2u << 20) + 8u}) {
    const std::string bytes = Pattern(size);
    const Xxh3HashValue expected = Reference(bytes);
    for (const bool avx2 : {true, false}) {
      SetXxh3Avx2ForTesting(avx2);
      EXPECT_EQ(Xxh3Hash128Of(bytes.data(), bytes.size()), expected) << size << " " << avx2;
      for (const std::size_t piece : {1u, 7u, 64u, 256u, 1000u, 16384u}) {
        if (size > 100000 && piece < 64) continue;
        EXPECT_EQ(InPieces(bytes, piece), expected) << size << " in pieces of " << piece;
      }
    }
    SetXxh3Avx2ForTesting(true);
  }
}

TEST(Xxh3Hash, AValueTakenMidwayAndAMovedHash) {
  const std::string bytes = Pattern(5000);
  Xxh3Hash128 hash;
  hash.Update(bytes.data(), 3000);
  EXPECT_EQ(hash.Value(), Reference(bytes.substr(0, 3000)));
  Xxh3Hash128 moved(std::move(hash));
  moved.Update(bytes.data() + 3000, 2000);
  EXPECT_EQ(moved.Value(), Reference(bytes));
}

}  // namespace
}  // namespace amassor
