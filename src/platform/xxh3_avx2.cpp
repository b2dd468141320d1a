// XXH3's steps built for AVX2 (platform/xxh3_kernels.h): the build gives this file alone
// -mavx2 and XXH_VECTOR=XXH_AVX2 (and AMASSOR_XXH3_AVX2), and they are called only where the
// processor has AVX2. Everything of xxHash here is inline to this file, so no other file can
// come to use code built for AVX2.
#include "platform/xxh3_kernels.h"

#if defined(AMASSOR_XXH3_AVX2)

#define XXH_INLINE_ALL
#include <immintrin.h>
#include <xxhash.h>

namespace amassor::xxh3 {
namespace {

// Each ends with the upper halves of the vector registers cleared, which GCC does not always
// do on every way out of xxHash's loops: left dirty, they slow every SSE instruction after
// (several times over, the whole program's).
void Update(void* state, const void* data, std::size_t size) {
  XXH3_128bits_update(static_cast<XXH3_state_t*>(state), data, size);
  _mm256_zeroupper();
}

void Digest(const void* state, unsigned char* out) {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical,
                           XXH3_128bits_digest(static_cast<const XXH3_state_t*>(state)));
  for (std::size_t i = 0; i < sizeof canonical.digest; ++i) out[i] = canonical.digest[i];
  _mm256_zeroupper();
}

constexpr Kernels kKernels{Update, Digest};

}  // namespace

const Kernels* const kAvx2Kernels = &kKernels;

}  // namespace amassor::xxh3

#else

namespace amassor::xxh3 {
const Kernels* const kAvx2Kernels = nullptr;
}  // namespace amassor::xxh3

#endif
