// Hashing through libsodium: BLAKE2b, plain (a fingerprint of some bytes) or keyed (a MAC: only
// who holds the key can make one that verifies), both 32 bytes long; a constant-time compare of two
// hashes; and random bytes from the system's generator, to make a key with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace amassor {

inline constexpr std::size_t kHashBytes = 32;
inline constexpr std::size_t kHashKeyBytes = 32;
using HashValue = std::array<unsigned char, kHashBytes>;
using HashKey = std::array<unsigned char, kHashKeyBytes>;

// A BLAKE2b hash of bytes given piece by piece: keyed when a key is given.
class Blake2b {
 public:
  Blake2b();
  explicit Blake2b(const HashKey& key);
  void Update(const void* data, std::size_t size);
  // The hash of everything given; the object is spent afterwards.
  HashValue Final();

 private:
  // libsodium's crypto_generichash_state, kept opaque here (its size and alignment are checked
  // where it is used).
  alignas(64) unsigned char state_[384];
};

// The hash of one piece of bytes; keyed with `key`.
HashValue Blake2bHash(const void* data, std::size_t size);
HashValue Blake2bMac(const HashKey& key, const void* data, std::size_t size);

// Whether two hashes are equal, in a time that does not depend on where they differ.
bool SameHash(const HashValue& a, const HashValue& b);

// Fills `bytes` from the system's random generator.
void RandomBytes(std::span<unsigned char> bytes);

}  // namespace amassor
