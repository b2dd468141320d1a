// The stream hash (copy/stream_hash.h): the baseline in SSE2 (plain code where there is none),
// and an AVX2 block loop chosen at run time where the processor has it.
#include "copy/stream_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define AMASSOR_HASH_AVX2 1
#endif

namespace amassor {

namespace {

// Input is hashed in 1024-byte blocks: Update tops up a part-filled pending_ first, hashes whole
// blocks straight from the caller's memory and keeps the rest. Blocks picks the AVX2 loop or the
// baseline at run time; both leave the same eight lanes, so the choice does not show in the
// result. Value works on a copy of the lanes, adds the pending bytes with StripePlain and folds
// lanes and length into one word. The loops share kKey and the same arithmetic, so a change to one
// must be made in the others.
constexpr std::size_t kStripe = 64;
constexpr std::size_t kStripes = StreamHash::kBlock / kStripe;
constexpr std::uint64_t kStir = 0x9E3779B1u;  // the multiplier of the stir (32 bits)

// The key words: stripe j of a block takes words j to j + 7; the stir takes 16 to 23, the fold
// at the end 24 to 31. Made by the splitmix64 sequence from a fixed start.
struct KeyWords {
  std::uint64_t words[32];
};
constexpr KeyWords MakeKey() {
  KeyWords key{};
  std::uint64_t x = 0x243F6A8885A308D3ull;
  for (std::uint64_t& word : key.words) {
    x += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    word = z ^ (z >> 31);
  }
  return key;
}
// Computed at compile time. The last stripe of a block, j = 15, reads words 15 to 22, so stripes
// and stir overlap in the table.
alignas(32) constexpr KeyWords kKey = MakeKey();

// memcpy allows any alignment, and the swap gives big-endian machines the same little-endian word.
std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

void StripePlain(std::uint64_t* lanes, const unsigned char* p, const std::uint64_t* key) {
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t x = Load64(p + 8 * i);
    const std::uint64_t d = x ^ key[i];
    // The low half of d times its high half: two 32-bit factors, so the product fits 64 bits.
    lanes[i] += (d & 0xFFFFFFFFu) * (d >> 32);
    // The raw word goes to the neighbour lane (0 with 1, 2 with 3), so it still counts when half
    // of d is zero and the product vanishes.
    lanes[i ^ 1] += x;
  }
}

#if defined(__SSE2__)
// The baseline's blocks, two lanes to a register.
inline __m128i StripeSse2(__m128i acc, const unsigned char* p, const std::uint64_t* key) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i d = _mm_xor_si128(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(key)));
  const __m128i product = _mm_mul_epu32(d, _mm_srli_epi64(d, 32));
  // Swaps the two 64-bit words, which is the i ^ 1 of StripePlain.
  const __m128i swapped = _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2));
  return _mm_add_epi64(acc, _mm_add_epi64(product, swapped));
}

inline __m128i StirSse2(__m128i acc, const std::uint64_t* key) {
  const __m128i stir = _mm_set1_epi64x(static_cast<long long>(kStir));
  acc = _mm_xor_si128(acc, _mm_srli_epi64(acc, 47));
  acc = _mm_xor_si128(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(key)));
  // SSE2 has no 64-bit multiply, so the low and high halves are multiplied apart and the high
  // product shifted up by 32. This equals acc * kStir modulo 2^64 only while kStir fits in 32
  // bits.
  const __m128i low = _mm_mul_epu32(acc, stir);
  const __m128i high = _mm_mul_epu32(_mm_srli_epi64(acc, 32), stir);
  return _mm_add_epi64(low, _mm_slli_epi64(high, 32));
}

void BlocksPlain(std::uint64_t* lanes, const unsigned char* p, std::size_t blocks) {
  const auto at = [lanes](int i) { return reinterpret_cast<__m128i*>(lanes + 2 * i); };
  __m128i a = _mm_loadu_si128(at(0));
  __m128i b = _mm_loadu_si128(at(1));
  __m128i c = _mm_loadu_si128(at(2));
  __m128i d = _mm_loadu_si128(at(3));
  for (; blocks > 0; --blocks, p += StreamHash::kBlock) {
    // Registers a to d hold lanes 0-1, 2-3, 4-5 and 6-7, hence the steps of 16 bytes and two key
    // words.
    for (std::size_t j = 0; j < kStripes; ++j) {
      const unsigned char* const stripe = p + kStripe * j;
      a = StripeSse2(a, stripe, kKey.words + j);
      b = StripeSse2(b, stripe + 16, kKey.words + j + 2);
      c = StripeSse2(c, stripe + 32, kKey.words + j + 4);
      d = StripeSse2(d, stripe + 48, kKey.words + j + 6);
    }
    a = StirSse2(a, kKey.words + 16);
    b = StirSse2(b, kKey.words + 18);
    c = StirSse2(c, kKey.words + 20);
    d = StirSse2(d, kKey.words + 22);
  }
  _mm_storeu_si128(at(0), a);
  _mm_storeu_si128(at(1), b);
  _mm_storeu_si128(at(2), c);
  _mm_storeu_si128(at(3), d);
}
#else
void StirPlain(std::uint64_t* lanes) {
  for (int i = 0; i < 8; ++i) {
    std::uint64_t a = lanes[i];
    a ^= a >> 47;
    a ^= kKey.words[16 + i];
    // Wraps modulo 2^64, as the vector stirs do.
    lanes[i] = a * kStir;
  }
}

void BlocksPlain(std::uint64_t* lanes, const unsigned char* p, std::size_t blocks) {
  for (; blocks > 0; --blocks, p += StreamHash::kBlock) {
    for (std::size_t j = 0; j < kStripes; ++j) StripePlain(lanes, p + kStripe * j, kKey.words + j);
    StirPlain(lanes);
  }
}
#endif

#if defined(AMASSOR_HASH_AVX2)
__attribute__((target("avx2"))) inline __m256i StripeAvx2(__m256i acc, const unsigned char* p,
                                                           const std::uint64_t* key) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key));
  const __m256i d = _mm256_xor_si256(x, k);
  const __m256i product = _mm256_mul_epu32(d, _mm256_srli_epi64(d, 32));
  // The shuffle stays within each 128-bit half, so lanes 0 and 1 trade places, and 2 and 3, just
  // as in the baseline.
  const __m256i swapped = _mm256_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2));
  return _mm256_add_epi64(acc, _mm256_add_epi64(product, swapped));
}

__attribute__((target("avx2"))) inline __m256i StirAvx2(__m256i acc, const std::uint64_t* key) {
  const __m256i stir = _mm256_set1_epi64x(static_cast<long long>(kStir));
  acc = _mm256_xor_si256(acc, _mm256_srli_epi64(acc, 47));
  acc = _mm256_xor_si256(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key)));
  const __m256i low = _mm256_mul_epu32(acc, stir);
  const __m256i high = _mm256_mul_epu32(_mm256_srli_epi64(acc, 32), stir);
  return _mm256_add_epi64(low, _mm256_slli_epi64(high, 32));
}

__attribute__((target("avx2"))) void BlocksAvx2(std::uint64_t* lanes, const unsigned char* p,
                                                std::size_t blocks) {
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 4));
  for (; blocks > 0; --blocks, p += StreamHash::kBlock) {
    for (std::size_t j = 0; j < kStripes; ++j) {
      a = StripeAvx2(a, p + kStripe * j, kKey.words + j);
      b = StripeAvx2(b, p + kStripe * j + 32, kKey.words + j + 4);
    }
    a = StirAvx2(a, kKey.words + 16);
    b = StirAvx2(b, kKey.words + 20);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), a);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 4), b);
}

// Set during static initialization; a hash taken before that reads false and uses the baseline,
// with the same result.
const bool g_hasAvx2 = __builtin_cpu_supports("avx2");
#endif
bool g_allowAvx2 = true;

void Blocks(std::uint64_t* lanes, const unsigned char* p, std::size_t blocks) {
#if defined(AMASSOR_HASH_AVX2)
  // Both loops load and store the lanes in the same order, so the choice may change between two
  // calls in the middle of a stream.
  if (g_hasAvx2 && g_allowAvx2) return BlocksAvx2(lanes, p, blocks);
#endif
  BlocksPlain(lanes, p, blocks);
}

// The full product of two words, its halves folded into one.
__extension__ typedef unsigned __int128 Wide;
// With a = b = 2^32 the product is 2^64: low half 0, high half 1, result 1. A zero factor gives 0
// whatever the other is.
std::uint64_t Fold(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace

StreamHash::StreamHash() {
  for (int i = 0; i < 8; ++i) lanes_[i] = kKey.words[i] ^ kKey.words[31 - i];
}

void StreamHash::Update(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  total_ += size;
  if (pendingLength_ > 0) {
    // With 1000 bytes pending and 3000 given, 24 complete the block, two more blocks are hashed in
    // place and 928 bytes stay pending.
    const std::size_t take = std::min(size, kBlock - pendingLength_);
    std::memcpy(pending_ + pendingLength_, p, take);
    pendingLength_ += take;
    p += take;
    size -= take;
    // A block still short must wait: hashing it now would take in stale bytes and make the result
    // depend on how the input was cut.
    if (pendingLength_ < kBlock) return;
    Blocks(lanes_, pending_, 1);
    pendingLength_ = 0;
  }
  const std::size_t blocks = size / kBlock;
  if (blocks > 0) Blocks(lanes_, p, blocks);
  p += blocks * kBlock;
  size -= blocks * kBlock;
  // Fewer than kBlock bytes remain here, so pending_ never holds a full block between calls.
  std::memcpy(pending_, p, size);
  pendingLength_ = size;
}

std::uint64_t StreamHash::Value() const {
  // The bytes of a block begun: its whole stripes, then the rest of a stripe filled with zeros
  // (the length, folded in below, tells such bytes from zeros given).
  std::uint64_t lanes[8];
  // The copy keeps lanes_ untouched, so Update can go on after Value.
  std::memcpy(lanes, lanes_, sizeof lanes);
  std::size_t j = 0;
  // With 130 bytes pending, stripes 0 and 1 are taken here and the last 2 bytes go into a
  // zero-filled third. No stir follows, as the block is not complete.
  for (; (j + 1) * kStripe <= pendingLength_; ++j) {
    StripePlain(lanes, pending_ + kStripe * j, kKey.words + j);
  }
  if (j * kStripe < pendingLength_) {
    unsigned char last[kStripe] = {};
    std::memcpy(last, pending_ + kStripe * j, pendingLength_ - kStripe * j);
    StripePlain(lanes, last, kKey.words + j);
  }
  // The length also separates inputs that differ only in trailing zeros within the last stripe.
  std::uint64_t h = total_ * 0x9E3779B185EBCA87ull;
  for (int i = 0; i < 4; ++i) {
    // Lanes pair up as 0-1, 2-3, 4-5 and 6-7, each under its own key word from 24 to 31.
    h += Fold(lanes[2 * i] ^ kKey.words[24 + 2 * i], lanes[2 * i + 1] ^ kKey.words[25 + 2 * i]);
  }
  // Spreads the high bits downwards; each of these three steps can be undone, so no two values of
  // h merge here.
  h ^= h >> 37;
  h *= 0x165667919E3779F9ull;
  h ^= h >> 32;
  return h;
}

std::uint64_t StreamHashOf(const void* data, std::size_t size) {
  StreamHash hash;
  hash.Update(data, size);
  return hash.Value();
}

void SetStreamHashAvx2ForTesting(bool allowed) { g_allowAvx2 = allowed; }

}  // namespace amassor
