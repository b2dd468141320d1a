// A fast 64-bit hash of bytes given piece by piece, cheap enough to take of a file's bytes as
// the copy reads them: eight lanes of 32-by-32-bit multiplies over 64-byte stripes, each stripe
// under its own key words, the lanes stirred after every KiB so that the order of the stripes
// counts, and the whole folded into one word at the end. Built for AVX2 beside the baseline,
// the same value from both. What tells one file's bytes from another's; not made to stand
// against a forger.
#pragma once

#include <cstddef>
#include <cstdint>

namespace amassor {

class StreamHash {
 public:
  // Bytes a block holds: the lanes are stirred after each.
  static constexpr std::size_t kBlock = 1024;

  StreamHash();
  void Update(const void* data, std::size_t size);
  // The hash of everything given so far (more may be given after).
  std::uint64_t Value() const;
  // How many bytes were given.
  std::uint64_t total() const { return total_; }

 private:
  std::uint64_t lanes_[8];
  unsigned char pending_[kBlock] = {};
  std::size_t pendingLength_ = 0;
  std::uint64_t total_ = 0;
};

// The StreamHash of bytes in one piece.
std::uint64_t StreamHashOf(const void* data, std::size_t size);

// Test hook: false makes the hash use its baseline code where AVX2 would be chosen.
void SetStreamHashAvx2ForTesting(bool allowed);

}  // namespace amassor
