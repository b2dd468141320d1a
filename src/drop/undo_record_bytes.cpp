// The undo record: little-endian 64-bit fields after a magic word, rewritten whole (one
// positional write at its start, inside one page) before each write of the destination, and
// ending in a keyed BLAKE2b checksum of everything before it under the user's secret. A record
// cut short, damaged or made by someone else does not verify and is never acted on.
#include "drop/undo_record_bytes.h"

#include <bit>
#include <cstring>

namespace amassor::undo_bytes {
namespace {

constexpr char kMagic[8] = {'A', 'm', 'a', 's', 's', 'U', 'n', '3'};

// Checksum's constant for each word of a page (splitmix64's sequence).
constexpr std::size_t kPageBlocks = kPageSize / 16;
struct BlockKeys {
  std::uint64_t k[2 * kPageBlocks];
};
constexpr BlockKeys kBlockKeys = [] {
  BlockKeys keys{};
  std::uint64_t state = 0x6A09E667F3BCC908ULL;  // splitmix64
  for (std::uint64_t& key : keys.k) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    key = z ^ (z >> 31);
  }
  return keys;
}();

inline std::uint64_t Word(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

void PutNumber(unsigned char*& at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) *at++ = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t TakeNumber(const unsigned char*& at) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(*at++) << (8 * i);
  return value;
}

}  // namespace

std::uint64_t Checksum(const unsigned char* data, std::size_t size) {
  __extension__ using Wide = unsigned __int128;
  const std::uint64_t* const k = kBlockKeys.k;
  Wide sum = 0;
  std::size_t block = 0;
  for (; 16 * block + 16 <= size; ++block) {
    const unsigned char* p = data + 16 * block;
    sum += static_cast<Wide>(Word(p) + k[2 * block]) * (Word(p + 8) + k[2 * block + 1]);
  }
  if (const std::size_t rest = size - 16 * block; rest > 0) {
    unsigned char last[16] = {};
    std::memcpy(last, data + 16 * block, rest);
    sum += static_cast<Wide>(Word(last) + k[2 * block]) * (Word(last + 8) + k[2 * block + 1]);
  }
  const auto low = static_cast<std::uint64_t>(sum);
  const auto high = static_cast<std::uint64_t>(sum >> 64);
  return Mix(low ^ Mix(high ^ (size * 0x9E3779B97F4A7C15ULL)));
}

void Encode(const UndoRecord& record, const HashKey& key, unsigned char* bytes) {
  unsigned char* at = bytes;
  std::memcpy(at, kMagic, sizeof kMagic);
  at += sizeof kMagic;
  PutNumber(at, record.origin.birth);
  PutNumber(at, record.origin.generation);
  PutNumber(at, (record.origin.birthKnown ? 1u : 0u) | (record.origin.generationKnown ? 2u : 0u) |
                    (record.boot.known ? 4u : 0u));
  PutNumber(at, record.keptLength);
  PutNumber(at, record.cutLength);
  PutNumber(at, record.checkedLength);
  PutNumber(at, record.checksum);
  std::memcpy(at, record.cut, kCutBytes);
  at += kCutBytes;
  PutNumber(at, record.writtenLength);
  PutNumber(at, record.boundLength);
  PutNumber(at, record.firstLength);
  std::memcpy(at, record.first, kFirstBytes);
  at += kFirstBytes;
  PutNumber(at, record.pageCount);
  for (std::uint64_t page : record.pages) PutNumber(at, page);
  PutNumber(at, record.earlierSum);
  std::memcpy(at, record.boot.bytes, sizeof record.boot.bytes);
  at += sizeof record.boot.bytes;
  const HashValue mac = Blake2bMac(key, bytes, kMacOffset);
  std::memcpy(at, mac.data(), mac.size());
}

// `whole` only for a record of this user's: its size, and its keyed checksum verifies.
Decoded Decode(const unsigned char* bytes, std::size_t size, const HashKey& key,
               UndoRecord& record) {
  if (size == 0) return Decoded::empty;
  if (size != kRecordSize) return Decoded::unproven;
  HashValue mac;
  std::memcpy(mac.data(), bytes + kMacOffset, mac.size());
  if (!SameHash(mac, Blake2bMac(key, bytes, kMacOffset)) ||
      std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
    return Decoded::unproven;
  }
  const unsigned char* at = bytes + sizeof kMagic;
  record.origin.birth = TakeNumber(at);
  record.origin.generation = TakeNumber(at);
  const std::uint64_t known = TakeNumber(at);
  record.origin.birthKnown = (known & 1) != 0;
  record.origin.generationKnown = (known & 2) != 0;
  record.boot.known = (known & 4) != 0;
  record.keptLength = TakeNumber(at);
  const std::uint64_t cutLength = TakeNumber(at);
  record.checkedLength = TakeNumber(at);
  record.checksum = TakeNumber(at);
  std::memcpy(record.cut, at, kCutBytes);
  at += kCutBytes;
  record.writtenLength = TakeNumber(at);
  record.boundLength = TakeNumber(at);
  const std::uint64_t firstLength = TakeNumber(at);
  std::memcpy(record.first, at, kFirstBytes);
  at += kFirstBytes;
  const std::uint64_t pageCount = TakeNumber(at);
  for (std::uint64_t& page : record.pages) page = TakeNumber(at);
  record.earlierSum = TakeNumber(at);
  std::memcpy(record.boot.bytes, at, sizeof record.boot.bytes);
  // Only this program makes a record that verifies; one whose numbers do not hold together
  // proves nothing of the file.
  if (known > 7 || cutLength > kCutBytes || firstLength > kFirstBytes || pageCount > kProvenPages ||
      record.checkedLength > kCheckedBytes || record.checkedLength > record.keptLength ||
      record.writtenLength < record.keptLength || record.boundLength < record.writtenLength) {
    return Decoded::unproven;
  }
  record.cutLength = static_cast<std::size_t>(cutLength);
  record.firstLength = static_cast<std::size_t>(firstLength);
  record.pageCount = static_cast<std::size_t>(pageCount);
  return Decoded::whole;
}

// The checksum of `length` bytes of the file ending at `end`; false when they cannot be read.
bool ChecksumBefore(File& file, std::uint64_t end, std::uint64_t length, std::uint64_t& sum) {
  unsigned char bytes[kCheckedBytes];
  std::size_t got = 0;
  if (length > sizeof bytes ||
      file.ReadAt(end - length, bytes, static_cast<std::size_t>(length), got) != kIoOk ||
      got != length) {
    return false;
  }
  sum = Checksum(bytes, got);
  return true;
}

}  // namespace amassor::undo_bytes
