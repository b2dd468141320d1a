// Hashing: BLAKE2b-256 plain and keyed against known answers (computed by another
// implementation), a hash given in pieces equal to the whole, and random bytes that differ.
#include "platform/hashing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace amassor {
namespace {

// Pins the hashing functions to fixed digests and to each other. HexOf turns a digest into text,
// so a mismatch prints readably, while CountingKey and LongMessage supply the same input on every
// run. The piecewise test uses the one-call functions as its reference, and its keyed reference is
// the digest that the known answers fix for the same key and message.
std::string HexOf(const HashValue& hash) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : hash) {
    // The high half goes first, so byte 0x0e becomes "0e" and each byte takes two digits.
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

HashKey CountingKey() {
  HashKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
  return key;
}

// 0, 1, ..., 255, five times: longer than BLAKE2b's 128-byte block, not a multiple of it.
std::vector<unsigned char> LongMessage() {
  std::vector<unsigned char> bytes;
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<unsigned char>(i));
  }
  return bytes;
}

TEST(Hashing, KnownAnswers) {
  const std::vector<unsigned char> message = LongMessage();
  struct Case {
    const char* what;
    HashValue hash;
    const char* expected;
  } cases[] = {
      {"empty", Blake2bHash("", 0),
       "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
      {"abc", Blake2bHash("abc", 3),
       "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
      {"keyed, empty", Blake2bMac(CountingKey(), "", 0),
       "4e51e7a913fc80137da52880fecca175bf81e117d5c68126dc2774033517ea0d"},
      {"keyed, 1280 bytes", Blake2bMac(CountingKey(), message.data(), message.size()),
       "afd68d2f976926816b014b33a982a9e9c484d09394f2593362f91249155cab10"},
  };
  // The hashes were computed while the table was built; this loop only compares them.
  for (const Case& c : cases) EXPECT_EQ(HexOf(c.hash), c.expected) << c.what;
}

TEST(Hashing, PiecesGiveTheWholesHash) {
  const std::vector<unsigned char> message = LongMessage();
  // Cuts 0 and the full size make one of the two pieces empty, 127 and 128 fall just before and on
  // the first block's end, and 1000 falls inside the eighth block.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{127}, std::size_t{128},
                          std::size_t{1000}, message.size()}) {
    Blake2b keyed(CountingKey());
    keyed.Update(message.data(), cut);
    keyed.Update(message.data() + cut, message.size() - cut);
    EXPECT_TRUE(SameHash(keyed.Final(), Blake2bMac(CountingKey(), message.data(), message.size())))
        << cut;
    Blake2b plain;
    plain.Update(message.data(), cut);
    plain.Update(message.data() + cut, message.size() - cut);
    EXPECT_EQ(plain.Final(), Blake2bHash(message.data(), message.size())) << cut;
  }
}

TEST(Hashing, SameHashTellsEveryByte) {
  const HashValue hash = Blake2bHash("abc", 3);
  EXPECT_TRUE(SameHash(hash, hash));
  for (std::size_t i = 0; i < hash.size(); ++i) {
    HashValue other = hash;
    // A fresh copy with one bit flipped differs in byte i alone, so a comparison that skipped any
    // position would fail here.
    other[i] ^= 0x80;
    EXPECT_FALSE(SameHash(hash, other)) << i;
  }
}

TEST(Hashing, RandomBytesDiffer) {
  // Both start as zeros, so a RandomBytes that wrote nothing would fail both checks.
  HashKey a{}, b{};
  RandomBytes(a);
  RandomBytes(b);
  EXPECT_NE(a, b);
  EXPECT_NE(a, HashKey{});
}

}  // namespace
}  // namespace amassor
