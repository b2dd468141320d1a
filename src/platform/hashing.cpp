// The hashing services over libsodium's generichash (BLAKE2b) and randombytes.
#include "platform/hashing.h"

#include <sodium.h>

namespace amassor {
namespace {

// The header reserves these 384 bytes, aligned to 64, without seeing libsodium's type; both
// numbers must change together with state_, or State() would cast to a buffer that does not fit.
static_assert(sizeof(crypto_generichash_state) <= 384 && alignof(crypto_generichash_state) <= 64);
static_assert(kHashBytes >= crypto_generichash_BYTES_MIN &&
              kHashBytes <= crypto_generichash_BYTES_MAX);
static_assert(kHashKeyBytes >= crypto_generichash_KEYBYTES_MIN &&
              kHashKeyBytes <= crypto_generichash_KEYBYTES_MAX);

// libsodium picks its fastest code for this processor once; the hashes are the same without.
void InitOnce() {
  // A function-local static is initialized once even when threads race here: the others wait until
  // the first call is done.
  static const int initialized = sodium_init();
  (void)initialized;
}

crypto_generichash_state* State(unsigned char* bytes) {
  return reinterpret_cast<crypto_generichash_state*>(bytes);
}

}  // namespace

Blake2b::Blake2b() {
  InitOnce();
  // A null key of length 0 selects the plain hash. The output length enters BLAKE2b's parameters,
  // so Final must ask for the same kHashBytes.
  crypto_generichash_init(State(state_), nullptr, 0, kHashBytes);
}

Blake2b::Blake2b(const HashKey& key) {
  InitOnce();
  crypto_generichash_init(State(state_), key.data(), key.size(), kHashBytes);
}

void Blake2b::Update(const void* data, std::size_t size) {
  crypto_generichash_update(State(state_), static_cast<const unsigned char*>(data), size);
}

HashValue Blake2b::Final() {
  HashValue hash{};
  crypto_generichash_final(State(state_), hash.data(), hash.size());
  return hash;
}

HashValue Blake2bHash(const void* data, std::size_t size) {
  Blake2b hash;
  hash.Update(data, size);
  return hash.Final();
}

HashValue Blake2bMac(const HashKey& key, const void* data, std::size_t size) {
  Blake2b hash(key);
  hash.Update(data, size);
  return hash.Final();
}

bool SameHash(const HashValue& a, const HashValue& b) {
  // A plain memcmp may stop at the first difference, and its timing would tell how many leading
  // bytes match.
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void RandomBytes(std::span<unsigned char> bytes) {
  // A caller may want a key before any Blake2b exists, so the set-up runs here too.
  InitOnce();
  randombytes_buf(bytes.data(), bytes.size());
}

}  // namespace amassor
