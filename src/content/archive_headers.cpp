// The archive's own headers, read before libarchive reads it (content/archive_headers.h).
#include "content/archive_headers.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "content/archive_names.h"
#include "content/little_endian.h"

namespace amassor {

namespace {

// Whether the zip end record at `end` in `tail` (its bytes before it) says the archive has
// several parts. Its disk numbers are 0xFFFF in a zip64 archive that keeps them in its zip64
// end record: the locator just before the record tells them then.
bool IsZipVolume(const unsigned char* tail, std::size_t end) {
  const unsigned disk = tail[end + 4] | unsigned{tail[end + 5]} << 8;
  const unsigned cdDisk = tail[end + 6] | unsigned{tail[end + 7]} << 8;
  if (disk != 0xFFFF && cdDisk != 0xFFFF) return disk != 0 || cdDisk != 0;
  if (end < 20 || std::memcmp(tail + end - 20, "PK\x06\x07", 4) != 0) return false;
  const unsigned char* locator = tail + end - 20;
  // The disk of the zip64 end record, and the number of disks.
  return Le32(locator + 4) != 0 || Le32(locator + 16) > 1;
}

// A RAR 5 header's number: 7 bits a byte, least significant first, the top bit "more".
bool RarNumber(const unsigned char* head, std::size_t got, std::size_t& at, std::uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64 && at < got; shift += 7) {
    const unsigned char b = head[at++];
    value |= std::uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// Whether a RAR archive's main header says it is a volume of several (RAR 4: its flag 0x0001;
// RAR 5: the archive flag 0x0001 after the header's size, type 1 and flags).
bool IsRarVolume(const unsigned char* head, std::size_t got) {
  if (got >= 12 && head[6] == 0x00) return head[9] == 0x73 && (head[10] & 0x01) != 0;
  std::size_t at = 12;  // the 8-byte signature and the header's CRC
  std::uint64_t size = 0;
  std::uint64_t type = 0;
  std::uint64_t flags = 0;
  std::uint64_t extra = 0;
  std::uint64_t archiveFlags = 0;
  if (!RarNumber(head, got, at, size) || !RarNumber(head, got, at, type) || type != 1 ||
      !RarNumber(head, got, at, flags)) {
    return false;
  }
  if ((flags & 0x0001) != 0 && !RarNumber(head, got, at, extra)) return false;
  return RarNumber(head, got, at, archiveFlags) && (archiveFlags & 0x0001) != 0;
}
}  // namespace

ArchiveError CheckHeaders(File& file, ContentKind kind, std::string_view name) {
  std::uint64_t size = 0;
  if (file.Size(size) != kIoOk) return ArchiveError::kReadFault;
  unsigned char head[64] = {};
  std::size_t got = 0;
  if (file.ReadAt(0, head, sizeof head, got) != kIoOk) return ArchiveError::kReadFault;
  if (kind == ContentKind::kZip) {
    if (got >= 4 && std::memcmp(head, "PK\x07\x08", 4) == 0) return ArchiveError::kMultiVolume;
    // An empty archive is its end record alone.
    if (got >= 4 && std::memcmp(head, "PK\x05\x06", 4) == 0) return ArchiveError::kNoMember;
    // The end record: the last one within the file's final 64 KiB + 22 bytes.
    const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, 65557));
    std::vector<unsigned char> tail(tailSize);
    std::size_t tailGot = 0;
    if (file.ReadAt(size - tailSize, tail.data(), tailSize, tailGot) != kIoOk) {
      return ArchiveError::kReadFault;
    }
    bool ended = false;
    for (std::size_t i = tailGot >= 22 ? tailGot - 22 + 1 : 0; i-- > 0;) {
      if (std::memcmp(tail.data() + i, "PK\x05\x06", 4) == 0) {
        if (IsZipVolume(tail.data(), i)) return ArchiveError::kMultiVolume;
        ended = true;
        break;
      }
    }
    if (!ended && IsFirstPieceName(name)) return ArchiveError::kMultiVolume;
  }
  if (kind == ContentKind::kRar && IsRarVolume(head, got)) return ArchiveError::kMultiVolume;
  if (kind == ContentKind::kSevenZip && got >= 32 && IsFirstPieceName(name)) {
    // The start header (its CRC matching): where the archive's header lies, and its size.
    const std::uint64_t offset = Le64(head + 12);
    const std::uint64_t length = Le64(head + 20);
    const bool valid = Le32(head + 8) == (crc32(0L, head + 12, 20) & 0xFFFFFFFFu);
    const bool pastTheEnd = size < 32 || offset > size - 32 || length > size - 32 - offset;
    if (valid && pastTheEnd) return ArchiveError::kMultiVolume;
  }
  return ArchiveError::kNone;
}

}  // namespace amassor
