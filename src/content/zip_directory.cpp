// A zip's central directory, read before libarchive reads the archive
// (content/zip_directory.h).
#include "content/zip_directory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "content/archive_memory.h"
#include "content/little_endian.h"

namespace amassor {

namespace {

// The largest central directory looked at for names in no stated encoding.
constexpr std::uint64_t kMaxCentralDirectory = 64ull * 1024 * 1024;

// Whether the PPMd member whose local header is at `offset` declares a model over the limit:
// its data's first two bytes hold the model's size in MiB, less one, in bits 4 to 11.
bool PpmdOverLimit(File& file, std::uint64_t offset) {
  unsigned char local[30];
  std::size_t got = 0;
  if (file.ReadAt(offset, local, sizeof local, got) != kIoOk || got < sizeof local ||
      std::memcmp(local, "PK\x03\x04", 4) != 0) {
    return false;
  }
  const std::uint64_t data =
      offset + 30 + (local[26] | unsigned{local[27]} << 8) + (local[28] | unsigned{local[29]} << 8);
  unsigned char parameters[2];
  if (file.ReadAt(data, parameters, 2, got) != kIoOk || got < 2) return false;
  const unsigned value = parameters[0] | unsigned{parameters[1]} << 8;
  return ((std::uint64_t{(value >> 4) & 0xFF} + 1) << 20) > kMaxDeclaredWindow;
}

}  // namespace

ZipDirectoryFacts ReadZipDirectory(File& file) {
  ZipDirectoryFacts facts;
  std::set<std::string>& names = facts.cp437;
  std::uint64_t size = 0;
  if (file.Size(size) != kIoOk || size < 22) return facts;
  const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, 65557));
  std::vector<unsigned char> tail(tailSize);
  std::size_t got = 0;
  if (file.ReadAt(size - tailSize, tail.data(), tailSize, got) != kIoOk || got < 22) return facts;
  std::size_t end = got - 22 + 1;
  while (end-- > 0 && std::memcmp(tail.data() + end, "PK\x05\x06", 4) != 0) {
  }
  if (end == static_cast<std::size_t>(-1)) return facts;
  std::uint64_t length = Le32(tail.data() + end + 12);
  std::uint64_t offset = Le32(tail.data() + end + 16);
  if ((length == 0xFFFFFFFF || offset == 0xFFFFFFFF) && end >= 20 &&
      std::memcmp(tail.data() + end - 20, "PK\x06\x07", 4) == 0) {
    // The zip64 end record holds them.
    unsigned char record[56];
    if (file.ReadAt(Le64(tail.data() + end - 20 + 8), record, sizeof record, got) != kIoOk ||
        got < sizeof record || std::memcmp(record, "PK\x06\x06", 4) != 0) {
      return facts;
    }
    length = Le64(record + 40);
    offset = Le64(record + 48);
  }
  if (length > kMaxCentralDirectory || offset > size || length > size - offset) return facts;
  // The copy of the directory is held within the reading's budget, for this look only.
  if (!ArchiveMemory::Take(static_cast<std::size_t>(length))) return facts;
  struct Given {
    std::size_t bytes;
    ~Given() { ArchiveMemory::Give(bytes); }
  } given{static_cast<std::size_t>(length)};
  std::vector<unsigned char> cd(static_cast<std::size_t>(length));
  if (file.ReadAt(offset, cd.data(), cd.size(), got) != kIoOk || got < cd.size()) return facts;
  for (std::size_t at = 0; at + 46 <= cd.size() && std::memcmp(&cd[at], "PK\x01\x02", 4) == 0;) {
    const unsigned flags = cd[at + 8] | unsigned{cd[at + 9]} << 8;
    const std::size_t nameLength = cd[at + 28] | std::size_t{cd[at + 29]} << 8;
    const std::size_t extraLength = cd[at + 30] | std::size_t{cd[at + 31]} << 8;
    const std::size_t commentLength = cd[at + 32] | std::size_t{cd[at + 33]} << 8;
    const std::size_t next = at + 46 + nameLength + extraLength + commentLength;
    if (next > cd.size()) break;
    const std::string name(reinterpret_cast<const char*>(&cd[at + 46]), nameLength);
    bool unicodePath = false;
    for (std::size_t e = at + 46 + nameLength; e + 4 <= at + 46 + nameLength + extraLength;) {
      const unsigned id = cd[e] | unsigned{cd[e + 1]} << 8;
      unicodePath = unicodePath || id == 0x7075;
      e += 4 + (cd[e + 2] | std::size_t{cd[e + 3]} << 8);
    }
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if ((flags & 0x0800) == 0 && !unicodePath && !ascii) names.insert(name);
    const unsigned method = cd[at + 10] | unsigned{cd[at + 11]} << 8;
    if (method == 98 && !facts.ppmdOverLimit)
      facts.ppmdOverLimit = PpmdOverLimit(file, Le32(&cd[at + 42]));
    at = next;
  }
  return facts;
}

}  // namespace amassor
