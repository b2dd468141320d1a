// The XXH3 steps that depend on the vector loop, built once per instruction set
// (platform/xxh3_hash.cpp for the baseline, platform/xxh3_avx2.cpp for AVX2); `state` is
// xxHash's XXH3_state_t, the same in both.
#pragma once

#include <cstddef>

namespace amassor::xxh3 {

struct Kernels {
  void (*update)(void* state, const void* data, std::size_t size);
  void (*digest)(const void* state, unsigned char* out);  // 16 bytes, canonical
};

// The AVX2 build's, or null where this build has none.
extern const Kernels* const kAvx2Kernels;

}  // namespace amassor::xxh3
