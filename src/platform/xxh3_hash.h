// XXH3's 128-bit hash (xxHash) of bytes given piece by piece: a fast checksum that tells bytes
// apart, not made to stand against a forger. Its vector loop is AVX2 where the processor has it,
// SSE2 otherwise (plain code on other processors); the value is the same from each.
#pragma once

#include <array>
#include <cstddef>

namespace amassor {

inline constexpr std::size_t kXxh3HashBytes = 16;
// The hash in xxHash's canonical order: the high half first, each half most significant byte
// first (as xxhsum writes it).
using Xxh3HashValue = std::array<unsigned char, kXxh3HashBytes>;

class Xxh3Hash128 {
 public:
  Xxh3Hash128();
  ~Xxh3Hash128();
  Xxh3Hash128(Xxh3Hash128&& other) noexcept;
  Xxh3Hash128& operator=(Xxh3Hash128&&) = delete;
  Xxh3Hash128(const Xxh3Hash128&) = delete;
  Xxh3Hash128& operator=(const Xxh3Hash128&) = delete;

  void Update(const void* data, std::size_t size);
  // The hash of everything given so far.
  Xxh3HashValue Value() const;

 private:
  // xxHash's state, aligned on the heap by the library (a stack of 16-byte alignment could not
  // hold it for AVX2 on every platform).
  void* state_;
};

// The hash of bytes in one piece.
Xxh3HashValue Xxh3Hash128Of(const void* data, std::size_t size);

// Test hook: false makes the hash use its baseline code where AVX2 would be chosen.
void SetXxh3Avx2ForTesting(bool allowed);

}  // namespace amassor
