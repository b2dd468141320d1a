// The stream hash: every byte, its place and the length count, however the bytes are given and
// whichever instruction set computes it; its values stay those the drop logs hold.
#include "copy/stream_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

namespace amassor {
namespace {

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
  return bytes;
}

std::uint64_t InPieces(const std::string& bytes, std::size_t piece) {
  StreamHash hash;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    hash.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  EXPECT_EQ(hash.total(), bytes.size());
  return hash.Value();
}

// Lengths around a stripe's (64) and a block's (1024) edges.
constexpr std::size_t kSizes[] = {0, 1, 63, 64, 65, 1023, 1024, 1025, 4103, 70001};

TEST(StreamHashTest, TheValueIsTheSameHoweverTheBytesAreGiven) {
  for (const std::size_t size : kSizes) {
    const std::string bytes = Pattern(size);
    const std::uint64_t whole = StreamHashOf(bytes.data(), bytes.size());
    for (const std::size_t piece : {1u, 7u, 64u, 1000u, 1024u, 1500u, 16384u}) {
      EXPECT_EQ(InPieces(bytes, piece), whole) << size << " in pieces of " << piece;
    }
    // The AVX2 code is taken where the processor has it; the baseline gives the same.
    SetStreamHashAvx2ForTesting(false);
    EXPECT_EQ(StreamHashOf(bytes.data(), bytes.size()), whole) << size << ", baseline";
    EXPECT_EQ(InPieces(bytes, 1000), whole) << size << ", baseline in pieces";
    SetStreamHashAvx2ForTesting(true);
  }
}

TEST(StreamHashTest, EveryByteItsPlaceAndTheLengthCount) {
  for (const std::size_t size : kSizes) {
    if (size == 0) continue;
    const std::string bytes = Pattern(size);
    const std::uint64_t whole = StreamHashOf(bytes.data(), bytes.size());
    for (const std::size_t at : {std::size_t{0}, size / 2, size - 1}) {
      for (const int bit : {0, 7}) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
        EXPECT_NE(StreamHashOf(changed.data(), changed.size()), whole) << size << " at " << at;
      }
    }
    // A zero more, or one byte fewer: the last stripe is filled with zeros, the length tells.
    const std::string longer = bytes + '\0';
    EXPECT_NE(StreamHashOf(longer.data(), longer.size()), whole) << size;
    EXPECT_NE(StreamHashOf(bytes.data(), size - 1), whole) << size;
  }
  // Stripes and blocks swapped: the same bytes in another order.
  const std::string bytes = Pattern(4096);
  const std::uint64_t whole = StreamHashOf(bytes.data(), bytes.size());
  for (const auto& [a, b, n] : {std::tuple{0, 64, 64}, std::tuple{0, 1024, 64},
                               std::tuple{0, 1024, 1024}, std::tuple{8, 16, 8}}) {
    std::string swapped = bytes;
    std::swap_ranges(swapped.begin() + a, swapped.begin() + a + n, swapped.begin() + b);
    EXPECT_NE(StreamHashOf(swapped.data(), swapped.size()), whole) << a << " " << b << " " << n;
  }
}

// The values the drop logs hold: a change of the hash would leave every logged drop unknown.
TEST(StreamHashTest, ItsValuesStayWhatTheLogsHold) {
  const std::string pattern = Pattern(3000);
  EXPECT_EQ(StreamHashOf("", 0), 0x0fb52fb981e73ad1u);
  EXPECT_EQ(StreamHashOf("abc", 3), 0x2bfe566f9f2e831bu);
  EXPECT_EQ(StreamHashOf(pattern.data(), pattern.size()), 0xce4f8394661c2192u);
}

}  // namespace
}  // namespace amassor
