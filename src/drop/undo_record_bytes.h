// The undo record's bytes and the page checksums that prove an append's writes: what the
// record's writer, the recovery and the take-back's read-back share. Only src/drop includes it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/page_buffer.h"
#include "copy/copy_lines.h"
#include "drop/undo_record.h"
#include "platform/files.h"
#include "platform/hashing.h"

namespace amassor::undo_bytes {

inline constexpr std::size_t kCutBytes = sizeof(UndoRecord::cut);
inline constexpr std::size_t kFirstBytes = sizeof(UndoRecord::first);
// magic; birth, generation, what is known, kept length, cut length, checked length, checksum;
// the cut bytes; written and bound length, first length; the first bytes; the page count and
// the pages; the keyed checksum.
// the checksum of the earlier writes and the boot;
inline constexpr std::size_t kMacOffset =
    8 + 7 * 8 + kCutBytes + 3 * 8 + kFirstBytes + 8 + 8 * kProvenPages + 8 + 16;
inline constexpr std::size_t kRecordSize = kMacOffset + kHashBytes;
// One write of the whole record never spans a page: a kill leaves it as it was or as it is.
static_assert(kRecordSize <= kPageSize);
// The bytes before the kept length that the checksum covers at most.
inline constexpr std::uint64_t kCheckedBytes = 4096;
// A write that a kill cuts short ends where the system stopped copying it into the file: at a
// multiple of the page size (4 KiB, or a multiple of that) from the file's start.
inline constexpr std::uint64_t kPage = kPageSize;
static_assert(kCopyOutputSize / kPageSize + 1 <= kProvenPages);

// Mixes a 64-bit sum's bits (the finaliser the checksums end with).
inline std::uint64_t Mix(std::uint64_t z) {
  z = (z ^ (z >> 33)) * 0xFF51AFD7ED558CCDULL;
  z = (z ^ (z >> 33)) * 0xC4CEB9FE1A85EC53ULL;
  return z ^ (z >> 33);
}

// A fast 64-bit checksum of a page's bytes: the sum, over its 16-byte blocks, of the products
// of the block's two words each offset by a constant of the block's own position (a hash of the
// NH family, one multiply per 16 bytes), mixed with the length at the end. It tells the run's
// bytes from another program's; what makes the record unforgeable is the keyed checksum over
// the whole record.
// `size` is at most a page.
std::uint64_t Checksum(const unsigned char* data, std::size_t size);

// The checksum of the earlier writes: each page part's checksum taken into it in the file's
// order.
inline std::uint64_t Combine(std::uint64_t sum, std::uint64_t part) {
  return Mix(sum ^ part) + 0x9E3779B97F4A7C15ULL;
}

// The record's bytes (kRecordSize of them), its keyed checksum under `key` last.
void Encode(const UndoRecord& record, const HashKey& key, unsigned char* bytes);

enum class Decoded { whole, empty, unproven };

// `whole` only for a record of this user's: its size, and its keyed checksum verifies.
Decoded Decode(const unsigned char* bytes, std::size_t size, const HashKey& key,
               UndoRecord& record);

// The checksum of `length` bytes of the file ending at `end`; false when they cannot be read.
bool ChecksumBefore(File& file, std::uint64_t end, std::uint64_t length, std::uint64_t& sum);

// The parts of the write from `before` to `after` that lie in one page each.
template <typename Visit>
void ForEachPagePart(std::uint64_t before, std::uint64_t after, Visit&& visit) {
  std::size_t index = 0;
  for (std::uint64_t from = before; from < after; ++index) {
    const std::uint64_t to = std::min(after, (from / kPage + 1) * kPage);
    visit(index, from, to);
    from = to;
  }
}

}  // namespace amassor::undo_bytes
