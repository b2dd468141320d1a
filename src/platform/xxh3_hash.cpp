// XXH3's 128-bit hash (platform/xxh3_hash.h): xxHash inline, its vector loop as this file is
// built (SSE2 on x86-64), and the AVX2 build's (platform/xxh3_avx2.cpp) chosen once where the
// processor has AVX2.
#include "platform/xxh3_hash.h"

#include <cstring>
#include <new>

#include "platform/xxh3_kernels.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace amassor {
namespace {

// The digest steps write sizeof canonical.digest bytes into a buffer of kXxh3HashBytes, so a
// difference in size would overrun it or leave its end unset.
static_assert(sizeof(XXH128_canonical_t) == kXxh3HashBytes);

XXH3_state_t* State(void* state) { return static_cast<XXH3_state_t*>(state); }

void UpdateBaseline(void* state, const void* data, std::size_t size) {
  XXH3_128bits_update(State(state), data, size);
}

void DigestBaseline(const void* state, unsigned char* out) {
  XXH128_canonical_t canonical;
  // Canonical order makes the bytes the same whatever the processor's byte order.
  XXH128_canonicalFromHash(&canonical,
                           XXH3_128bits_digest(static_cast<const XXH3_state_t*>(state)));
  std::memcpy(out, canonical.digest, sizeof canonical.digest);
}

constexpr xxh3::Kernels kBaseline{UpdateBaseline, DigestBaseline};

#if defined(__x86_64__) && defined(__GNUC__)
const bool g_hasAvx2 = __builtin_cpu_supports("avx2");
#else
const bool g_hasAvx2 = false;
#endif
bool g_allowAvx2 = true;

// Asked anew at each Update and Value, so one hash may change kernels midway; that works because
// both take the same state.
const xxh3::Kernels& Chosen() {
  return g_hasAvx2 && g_allowAvx2 && xxh3::kAvx2Kernels != nullptr ? *xxh3::kAvx2Kernels
                                                                   : kBaseline;
}

}  // namespace

Xxh3Hash128::Xxh3Hash128() : state_(XXH3_createState()) {
  // After a throw here the destructor does not run, and there is no state to free.
  if (state_ == nullptr) throw std::bad_alloc();
  XXH3_128bits_reset(State(state_));
}

Xxh3Hash128::~Xxh3Hash128() {
  if (state_ != nullptr) XXH3_freeState(State(state_));
}

Xxh3Hash128::Xxh3Hash128(Xxh3Hash128&& other) noexcept : state_(other.state_) {
  // The null keeps the state from being freed twice; a moved-from hash may only be destroyed.
  other.state_ = nullptr;
}

void Xxh3Hash128::Update(const void* data, std::size_t size) {
  // An empty piece changes nothing, so data may be null when size is 0.
  if (size > 0) Chosen().update(state_, data, size);
}

Xxh3HashValue Xxh3Hash128::Value() const {
  Xxh3HashValue value{};
  // The digest only reads the state, so more pieces may follow and Value be asked again.
  Chosen().digest(state_, value.data());
  return value;
}

Xxh3HashValue Xxh3Hash128Of(const void* data, std::size_t size) {
  Xxh3Hash128 hash;
  hash.Update(data, size);
  return hash.Value();
}

void SetXxh3Avx2ForTesting(bool allowed) { g_allowAvx2 = allowed; }

}  // namespace amassor
