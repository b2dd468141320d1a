// The undo record: little-endian 64-bit fields after a magic word, rewritten whole (one
// positional write at its start, inside one page) before each write of the destination, and
// ending in a keyed BLAKE2b checksum of everything before it under the user's secret. A record
// cut short, damaged or made by someone else does not verify and is never acted on.
#include "drop/undo_record.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/page_buffer.h"
#include "common/text_scan.h"
#include "copy/copy_lines.h"
#include "platform/file_names.h"

namespace amassor {
namespace {

constexpr char kMagic[8] = {'A', 'm', 'a', 's', 's', 'U', 'n', '3'};
constexpr std::size_t kCutBytes = sizeof(UndoRecord::cut);
constexpr std::size_t kFirstBytes = sizeof(UndoRecord::first);
// magic; birth, generation, what is known, kept length, cut length, checked length, checksum;
// the cut bytes; written and bound length, first length; the first bytes; the page count and
// the pages; the keyed checksum.
// the checksum of the earlier writes and the boot;
constexpr std::size_t kMacOffset =
    8 + 7 * 8 + kCutBytes + 3 * 8 + kFirstBytes + 8 + 8 * kProvenPages + 8 + 16;
constexpr std::size_t kRecordSize = kMacOffset + kHashBytes;
// One write of the whole record never spans a page: a kill leaves it as it was or as it is.
static_assert(kRecordSize <= kPageSize);
// The bytes before the kept length that the checksum covers at most.
constexpr std::uint64_t kCheckedBytes = 4096;
// A write that a kill cuts short ends where the system stopped copying it into the file: at a
// multiple of the page size (4 KiB, or a multiple of that) from the file's start.
constexpr std::uint64_t kPage = kPageSize;
static_assert(kCopyOutputSize / kPageSize + 1 <= kProvenPages);

constexpr const char* kRecordSuffix = ".undo";
constexpr const char* kLogSuffix = ".log";
// The longest name a folder entry may have on the systems we run on (bytes on POSIX; Windows
// counts UTF-16 units, never more than the bytes).
constexpr std::size_t kLongestEntryName = 255;
constexpr const char* kHashedPrefix = "Amassor-";

// A fast 64-bit checksum of a page's bytes: the sum, over its 16-byte blocks, of the products
// of the block's two words each offset by a constant of the block's own position (a hash of the
// NH family, one multiply per 16 bytes), mixed with the length at the end. It tells the run's
// bytes from another program's; what makes the record unforgeable is the keyed checksum over
// the whole record.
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

inline std::uint64_t Mix(std::uint64_t z) {
  z = (z ^ (z >> 33)) * 0xFF51AFD7ED558CCDULL;
  z = (z ^ (z >> 33)) * 0xC4CEB9FE1A85EC53ULL;
  return z ^ (z >> 33);
}

// `size` is at most a page.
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

// The checksum of the earlier writes: each page part's checksum taken into it in the file's
// order.
inline std::uint64_t Combine(std::uint64_t sum, std::uint64_t part) {
  return Mix(sum ^ part) + 0x9E3779B97F4A7C15ULL;
}

void PutNumber(unsigned char*& at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) *at++ = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t TakeNumber(const unsigned char*& at) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(*at++) << (8 * i);
  return value;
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

enum class Decoded { whole, empty, unproven };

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

// What a file holds after the kept length, against what the record says the dead run can have
// left there.
enum class FileEnd { asTheRunLeftIt, changedSince, unreadable };

// Whether the pages of the write under way up to `length` are the run's own.
FileEnd PagesAreTheRuns(File& file, const UndoRecord& record, std::uint64_t length) {
  FileEnd found = FileEnd::asTheRunLeftIt;
  unsigned char bytes[kPage];
  // `length` is within the write's bound (EndsAsTheRecordSays refused a longer file), so the
  // pages up to it are the write's and each has its proof.
  ForEachPagePart(record.writtenLength, length,
                  [&](std::size_t index, std::uint64_t from, std::uint64_t to) {
                    // Keeps the read inside the record's proofs: no write of the copy has more
                    // page parts than the record holds (see kProvenPages), so this never stops
                    // a file of the run's.
                    if (found != FileEnd::asTheRunLeftIt || index >= record.pageCount) return;
                    const auto size = static_cast<std::size_t>(to - from);
                    std::size_t got = 0;
                    if (file.ReadAt(from, bytes, size, got) != kIoOk || got != size) {
                      found = FileEnd::unreadable;
                    } else if (Checksum(bytes, size) != record.pages[index]) {
                      found = FileEnd::changedSince;
                    }
                  });
  return found;
}

// Reads `size` bytes (at most a page) at `from`; false when they cannot all be read.
bool ReadPart(File& file, std::uint64_t from, std::size_t size, unsigned char* bytes) {
  std::size_t got = 0;
  return file.ReadAt(from, bytes, size, got) == kIoOk && got == size;
}

bool AllZero(const unsigned char* bytes, std::size_t size) {
  return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

// What a power cut can have left of an append whose record is of an earlier boot: on the
// disk, any of the writes' pages may be as they were (all zero bytes, in a file extended before
// its data reached the disk) or as written. The earlier writes are the run's own when their
// combined checksum is the record's, or all zero; each page of the write under way is its own
// by its proof, or all zero.
FileEnd PowerCutLeft(File& file, const UndoRecord& record, std::uint64_t length) {
  if (length > record.boundLength) return FileEnd::changedSince;
  unsigned char bytes[kPage];
  const std::uint64_t earlierEnd = std::min(length, record.writtenLength);
  if (earlierEnd > record.keptLength) {
    bool own = length >= record.writtenLength;
    bool zero = true;
    std::uint64_t sum = 0;
    FileEnd found = FileEnd::asTheRunLeftIt;
    ForEachPagePart(record.keptLength, earlierEnd,
                    [&](std::size_t, std::uint64_t from, std::uint64_t to) {
                      const auto size = static_cast<std::size_t>(to - from);
                      if (found != FileEnd::asTheRunLeftIt) return;
                      if (!ReadPart(file, from, size, bytes)) {
                        found = FileEnd::unreadable;
                        return;
                      }
                      sum = Combine(sum, Checksum(bytes, size));
                      zero = zero && AllZero(bytes, size);
                    });
    if (found != FileEnd::asTheRunLeftIt) return found;
    own = own && sum == record.earlierSum;
    if (!own && !zero) return FileEnd::changedSince;
  }
  FileEnd found = FileEnd::asTheRunLeftIt;
  ForEachPagePart(
      record.writtenLength, length, [&](std::size_t index, std::uint64_t from, std::uint64_t to) {
        if (found != FileEnd::asTheRunLeftIt) return;
        const auto size = static_cast<std::size_t>(to - from);
        if (!ReadPart(file, from, size, bytes)) {
          found = FileEnd::unreadable;
          return;
        }
        const std::uint64_t wholeEnd = std::min(record.boundLength, (from / kPage + 1) * kPage);
        const bool proven = index < record.pageCount && to == wholeEnd &&
                            Checksum(bytes, size) == record.pages[index];
        if (!proven && !AllZero(bytes, size)) found = FileEnd::changedSince;
      });
  return found;
}

// Whether the file, from the kept length on, holds only what the dead run can have left: the
// end-mark bytes of before the cut, whole or in part (before the first write, or while a
// recovery put them back), or the beginning of its own append: a length between the record's
// written and bound lengths, starting with the append's first bytes, the pages of the write
// under way its own. A different file that took over the name fails the origin, the checksum
// or these.
FileEnd EndsAsTheRecordSays(File& file, const UndoRecord& record) {
  FileOrigin origin;
  if (file.Origin(origin) != kIoOk) return FileEnd::unreadable;
  // Each part of the origin the file system kept when the record was made must be the same
  // now (a part it did not keep then proves nothing).
  if ((record.origin.birthKnown && (!origin.birthKnown || origin.birth != record.origin.birth)) ||
      (record.origin.generationKnown &&
       (!origin.generationKnown || origin.generation != record.origin.generation))) {
    return FileEnd::changedSince;
  }
  std::uint64_t length = 0;
  if (file.Size(length) != kIoOk) return FileEnd::unreadable;
  if (length < record.keptLength) return FileEnd::changedSince;
  const std::uint64_t extra = length - record.keptLength;
  if (record.checkedLength > 0) {
    std::uint64_t sum = 0;
    if (!ChecksumBefore(file, record.keptLength, record.checkedLength, sum))
      return FileEnd::unreadable;
    if (sum != record.checksum) return FileEnd::changedSince;
  }
  if (extra == 0) return FileEnd::asTheRunLeftIt;
  unsigned char start[std::max(kCutBytes, kFirstBytes)];
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(extra, sizeof start));
  std::size_t got = 0;
  if (file.ReadAt(record.keptLength, start, wanted, got) != kIoOk || got != wanted) {
    return FileEnd::unreadable;
  }
  const bool cutBytes = extra <= record.cutLength && std::memcmp(start, record.cut, got) == 0;
  if (cutBytes) return FileEnd::asTheRunLeftIt;
  // A record of an earlier boot: the run ended with the system, in a power cut or a crash.
  const BootMark boot = CurrentBoot();
  if (record.boot.known && boot.known && !SameBoot(record.boot, boot)) {
    return PowerCutLeft(file, record, length);
  }
  if (record.firstLength == 0 || length < record.writtenLength || length > record.boundLength ||
      std::memcmp(start, record.first, std::min(got, record.firstLength)) != 0) {
    return FileEnd::changedSince;
  }
  // Where the write under way ended: not begun, whole, or cut short by the kill at a page
  // boundary; in the last two its pages up to there are the run's own (a page the file ends
  // in part of is not the run's, unless the write ended there).
  if (length == record.writtenLength) return FileEnd::asTheRunLeftIt;
  return PagesAreTheRuns(file, record, length);
}

std::string Hex(const HashValue& hash) { return HexDigits(hash.data(), hash.size()); }

// The name of a file kept beside the collection `file` (a name in `folder`) with `suffix`.
std::string BesideName(std::string_view folder, std::string_view file, std::string_view suffix) {
  std::string name(file);
  name += suffix;
  if (name.size() > kLongestEntryName) {
    name = kHashedPrefix + Hex(Blake2bHash(file.data(), file.size())) + std::string(suffix);
  }
  return std::string(folder) + name;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// "Amassor-" and 64 hexadecimal digits: a name made for a collection's long name.
bool IsHashedName(std::string_view stem) {
  const std::size_t prefix = std::strlen(kHashedPrefix);
  if (stem.size() != prefix + 2 * kHashBytes || stem.substr(0, prefix) != kHashedPrefix) {
    return false;
  }
  return std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(prefix), stem.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string UndoRecordName(File& destination) {
  std::string path;
  if (destination.RealPath(path) != kIoOk) return {};
  const std::size_t cut = path.rfind(kPathSeparator);
  if (cut == std::string::npos || cut + 1 == path.size()) return {};
  return BesideName(std::string_view(path).substr(0, cut + 1),
                    std::string_view(path).substr(cut + 1), kRecordSuffix);
}

bool IsKeptBesideCollection(std::string_view name) {
  // Where the walk of the name ends (its links followed), or the name itself where it ends in
  // nothing.
  WalkedName walked;
  std::string folder;
  std::string file;
  if (WalkName(name, true, walked) == kIoOk) {
    folder = walked.folderPath();
    file = walked.entry();
  } else {
    const std::size_t cut = name.rfind(kPathSeparator);
    folder = cut == std::string_view::npos ? std::string() : std::string(name.substr(0, cut + 1));
    file = std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
  }
  for (std::string_view suffix : {std::string_view(kRecordSuffix), std::string_view(kLogSuffix)}) {
    if (!EndsWith(file, suffix) || file.size() == suffix.size()) continue;
    const std::string stem = file.substr(0, file.size() - suffix.size());
    if (IsHashedName(stem)) return true;
    FileIdentity identity;
    if (NameIdentity(folder + stem, identity) == kIoOk) return true;
  }
  return false;
}

IoResult ChecksumKeptEnd(File& destination, UndoRecord& record) {
  record.checkedLength = std::min(record.keptLength, kCheckedBytes);
  std::uint64_t sum = 0;
  if (!ChecksumBefore(destination, record.keptLength, record.checkedLength, sum)) {
    return kIoReadFault;
  }
  record.checksum = sum;
  return kIoOk;
}

bool UndoRecordFile::Create(const std::string& name, const UndoRecord& record, const HashKey& key) {
  if (active() || name.empty()) return false;
  record_ = record;
  record_.writtenLength = record.keptLength;
  // Before the first write the file can hold the kept bytes and the end mark's cut at most:
  // what bounds a file that an earlier boot's record finds (a record of this boot with no
  // first bytes proves no append at all).
  record_.boundLength = record.keptLength + record.cutLength;
  record_.firstLength = 0;
  std::memset(record_.first, 0, sizeof record_.first);
  record_.pageCount = 0;
  std::fill(std::begin(record_.pages), std::end(record_.pages), 0);
  record_.earlierSum = 0;
  key_ = key;
  return WriteNew(name);
}

bool UndoRecordFile::CreateTakeBack(const std::string& name, const UndoRecord& record,
                                    const HashKey& key) {
  if (active() || name.empty()) return false;
  record_ = record;
  key_ = key;
  return WriteNew(name);
}

bool UndoRecordFile::WriteNew(const std::string& name) {
  record_.boot = CurrentBoot();
  unsigned char bytes[kRecordSize];
  Encode(record_, key_, bytes);
  File file;
  if (File::CreateNewReadWrite(name, file) != kIoOk) return false;
  // On the disk, its name included, before the destination's first change: a power cut then
  // finds the record wherever the destination's bytes got to.
  if (file.Write(bytes, sizeof bytes) != kIoOk || file.Sync() != kIoOk ||
      SyncFolderOf(name) != kIoOk) {
    (void)file.Close();
    (void)EraseFile(name);
    return false;
  }
  file_ = std::move(file);
  name_ = name;
  return true;
}

IoResult UndoRecordFile::BeforeWrite(std::uint64_t before, std::uint64_t after, const void* data,
                                     std::size_t size) {
  if (!active()) return kIoOk;
  // The write before this one was whole: its pages join the earlier writes' checksum.
  for (std::size_t i = 0; i < record_.pageCount; ++i) {
    record_.earlierSum = Combine(record_.earlierSum, record_.pages[i]);
  }
  record_.writtenLength = before;
  record_.boundLength = after;
  const auto* bytes = static_cast<const unsigned char*>(data);
  record_.pageCount = 0;
  ForEachPagePart(before, after, [&](std::size_t index, std::uint64_t from, std::uint64_t to) {
    // Keeps the proofs inside the record: no write of the copy has more page parts than these
    // (the static_assert on kProvenPages above).
    if (index >= kProvenPages) return;
    record_.pages[index] = Checksum(bytes + (from - before), static_cast<std::size_t>(to - from));
    record_.pageCount = index + 1;
  });
  if (record_.firstLength == 0 && before == record_.keptLength && size > 0) {
    record_.firstLength = std::min(size, kFirstBytes);
    std::memcpy(record_.first, data, record_.firstLength);
  }
  return WriteRecord();
}

std::uint64_t UndoRecordFile::WrittenSum() const {
  std::uint64_t sum = record_.earlierSum;
  for (std::size_t i = 0; i < record_.pageCount; ++i) sum = Combine(sum, record_.pages[i]);
  return sum;
}

IoResult UndoRecordFile::WriteRecord() {
  unsigned char bytes[kRecordSize];
  Encode(record_, key_, bytes);
  return file_.WriteAt(0, bytes, sizeof bytes);
}

IoResult UndoRecordFile::Remove() {
  if (!active()) return kIoOk;
  // Closed first: Windows keeps an erased name until its last handle goes.
  (void)file_.Close();
  const IoResult erased = EraseFile(name_);
  if (erased == kIoOk) name_.clear();
  return erased;
}

IoResult PutBack(File& file, const EndBeforeAppend& kept) {
  const IoResult cut = file.Truncate(kept.keptLength);
  if (cut != kIoOk || kept.cutLength == 0) return cut;
  return file.WriteAt(kept.keptLength, kept.cut, kept.cutLength);
}

Recovery RecoverFromUndoRecord(const std::string& name, File& destination, const HashKey& key) {
  File file;
  const IoResult opened = File::OpenOwnRegular(name, file);
  if (opened == kIoFileNotFound || opened == kIoPathNotFound) return Recovery::none;
  if (opened == kIoAccessDenied) return Recovery::notOurRecord;
  if (opened != kIoOk) return Recovery::stuck;
  unsigned char bytes[kRecordSize + 1];
  std::size_t got = 0;
  const IoResult read = file.Read(bytes, sizeof bytes, got);
  (void)file.Close();
  if (read != kIoOk) return Recovery::stuck;
  UndoRecord record;
  const Decoded decoded = Decode(bytes, got, key, record);
  // Not this user's record (or not whole, which only a record made elsewhere can be): it
  // stays for whoever made it, and the run goes on without a record.
  if (decoded == Decoded::unproven) return Recovery::notOurRecord;
  Recovery result = Recovery::emptyRecordRemoved;
  if (decoded == Decoded::whole) {
    const FileEnd found = EndsAsTheRecordSays(destination, record);
    if (found == FileEnd::unreadable) return Recovery::stuck;
    result = Recovery::fileChangedSince;
    if (found == FileEnd::asTheRunLeftIt) {
      // A put-back that failed keeps the record, so the next run tries again; so does one
      // not yet on the disk, which a power cut could take back after the record's removal.
      if (PutBack(destination, record) != kIoOk || destination.SyncData() != kIoOk) {
        return Recovery::stuck;
      }
      result = Recovery::undone;
    }
  }
  if (EraseFile(name) != kIoOk) return Recovery::stuck;
  return result;
}

void EraseOwnUndoRecord(const std::string& name) {
  File file;
  if (File::OpenOwnRegular(name, file) != kIoOk) return;
  (void)file.Close();
  (void)EraseFile(name);
}

std::uint64_t AddToWrittenSum(std::uint64_t sum, std::uint64_t before, std::uint64_t after,
                              const void* data) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  // The pages a record proves of one write, no more (see UndoRecordFile::BeforeWrite).
  ForEachPagePart(before, after, [&](std::size_t index, std::uint64_t from, std::uint64_t to) {
    if (index >= kProvenPages) return;
    sum = Combine(sum, Checksum(bytes + (from - before), static_cast<std::size_t>(to - from)));
  });
  return sum;
}

IoResult ReadBackAppended(File& file, std::uint64_t length, UndoRecord& record,
                          std::uint64_t& sum) {
  const std::uint64_t kept = record.keptLength;
  if (length < kept) return kIoReadFault;
  // The write under way: the last pages, as many as a record proves, from a page boundary (or
  // the kept length).
  const std::uint64_t lastPage = length > kept ? (length - 1) / kPage : kept / kPage;
  const std::uint64_t firstProven =
      lastPage >= kProvenPages - 1 ? lastPage - (kProvenPages - 1) : 0;
  record.writtenLength = std::max(kept, firstProven * kPage);
  record.boundLength = length;
  record.firstLength =
      static_cast<std::size_t>(std::min<std::uint64_t>(length - kept, kFirstBytes));
  std::memset(record.first, 0, sizeof record.first);
  std::fill(std::begin(record.pages), std::end(record.pages), 0);
  record.pageCount = 0;
  record.earlierSum = 0;
  sum = 0;
  // Read in large pieces, each ending at a page boundary, then taken page part by page part.
  constexpr std::size_t kPiece = 256 * kPageSize;
  PageAlignedBuffer buffer = NewPageAligned(kPiece);
  for (std::uint64_t at = kept; at < length;) {
    const std::uint64_t end = std::min(length, (at / kPiece + 1) * kPiece);
    const auto size = static_cast<std::size_t>(end - at);
    for (std::size_t done = 0; done < size;) {
      std::size_t got = 0;
      const IoResult code = file.ReadAt(at + done, buffer.get() + done, size - done, got);
      if (code != kIoOk) return code;
      if (got == 0) return kIoReadFault;  // shorter than it was
      done += got;
    }
    if (at == kept) std::memcpy(record.first, buffer.get(), record.firstLength);
    ForEachPagePart(at, end, [&](std::size_t, std::uint64_t from, std::uint64_t to) {
      const std::uint64_t part =
          Checksum(buffer.get() + (from - at), static_cast<std::size_t>(to - from));
      sum = Combine(sum, part);
      if (from < record.writtenLength) {
        record.earlierSum = Combine(record.earlierSum, part);
      } else {
        record.pages[record.pageCount++] = part;
      }
    });
    at = end;
  }
  return kIoOk;
}

}  // namespace amassor
