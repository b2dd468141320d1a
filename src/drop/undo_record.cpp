// The undo record: little-endian 64-bit fields after a magic word, in two blocks. The first,
// written once, names the file and what the cut removed, and ends in its checksum; the second,
// rewritten in place before each write of the destination, holds the lengths of the write
// under way and the append's first bytes, and ends in a checksum over the first block's and
// its own bytes. A record cut short or damaged is known as such and never acted on.
#include "drop/undo_record.h"

#include <algorithm>
#include <cstring>

namespace amassor {
namespace {

constexpr char kMagic[8] = {'A', 'm', 'a', 's', 's', 'U', 'n', '2'};
constexpr std::size_t kCutBytes = sizeof(UndoRecord::cut);
constexpr std::size_t kFirstBytes = sizeof(UndoRecord::first);
// magic, nine numbers, the cut bytes, the block's checksum.
constexpr std::size_t kFixedSize = 8 + 9 * 8 + kCutBytes + 8;
// four numbers, the first bytes, the checksum of both blocks.
constexpr std::size_t kProgressSize = 4 * 8 + kFirstBytes + 8;
constexpr std::size_t kRecordSize = kFixedSize + kProgressSize;
// The bytes before the kept length that the checksum covers at most, and the last bytes of
// the write under way that its checksum covers at most.
constexpr std::uint64_t kCheckedBytes = 4096;
// A write that a kill cuts short ends where the system stopped copying it into the file: at a
// multiple of the page size (4 KiB, or a multiple of that) from the file's start.
constexpr std::uint64_t kPartialWriteGrain = 4096;

// 64-bit FNV-1a.
std::uint64_t Checksum(const unsigned char* data, std::size_t size,
                       std::uint64_t hash = 0xcbf29ce484222325ULL) {
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

void PutNumber(unsigned char*& at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) *at++ = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t TakeNumber(const unsigned char*& at) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(*at++) << (8 * i);
  return value;
}

void EncodeFixed(const UndoRecord& record, unsigned char* bytes) {
  unsigned char* at = bytes;
  std::memcpy(at, kMagic, sizeof kMagic);
  at += sizeof kMagic;
  PutNumber(at, record.identity.device);
  PutNumber(at, record.identity.file);
  PutNumber(at, record.origin.birth);
  PutNumber(at, record.origin.generation);
  PutNumber(at, (record.origin.birthKnown ? 1u : 0u) | (record.origin.generationKnown ? 2u : 0u));
  PutNumber(at, record.keptLength);
  PutNumber(at, record.cutLength);
  PutNumber(at, record.checkedLength);
  PutNumber(at, record.checksum);
  std::memcpy(at, record.cut, kCutBytes);
  at += kCutBytes;
  PutNumber(at, Checksum(bytes, static_cast<std::size_t>(at - bytes)));
}

// The second block; `fixedSum` is the first block's checksum, which the block's own covers,
// so a block never goes with another record's first.
void EncodeProgress(const UndoRecord& record, std::uint64_t fixedSum, unsigned char* bytes) {
  unsigned char* at = bytes;
  PutNumber(at, record.writtenLength);
  PutNumber(at, record.boundLength);
  PutNumber(at, record.firstLength);
  PutNumber(at, record.boundSum);
  std::memcpy(at, record.first, kFirstBytes);
  at += kFirstBytes;
  PutNumber(at, Checksum(bytes, static_cast<std::size_t>(at - bytes), fixedSum));
}

std::uint64_t FixedSum(const unsigned char* fixed) {
  const unsigned char* at = fixed + kFixedSize - 8;
  return TakeNumber(at);
}

// False when the bytes are not a whole record.
bool Decode(const unsigned char* bytes, std::size_t size, UndoRecord& record) {
  if (size != kRecordSize || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
  const unsigned char* at = bytes + sizeof kMagic;
  record.identity.device = TakeNumber(at);
  record.identity.file = TakeNumber(at);
  record.origin.birth = TakeNumber(at);
  record.origin.generation = TakeNumber(at);
  const std::uint64_t known = TakeNumber(at);
  record.origin.birthKnown = (known & 1) != 0;
  record.origin.generationKnown = (known & 2) != 0;
  record.keptLength = TakeNumber(at);
  const std::uint64_t cutLength = TakeNumber(at);
  record.checkedLength = TakeNumber(at);
  record.checksum = TakeNumber(at);
  std::memcpy(record.cut, at, kCutBytes);
  at += kCutBytes;
  const std::uint64_t fixedSum = Checksum(bytes, static_cast<std::size_t>(at - bytes));
  if (TakeNumber(at) != fixedSum) return false;
  record.writtenLength = TakeNumber(at);
  record.boundLength = TakeNumber(at);
  const std::uint64_t firstLength = TakeNumber(at);
  record.boundSum = TakeNumber(at);
  std::memcpy(record.first, at, kFirstBytes);
  at += kFirstBytes;
  const std::uint64_t sum =
      Checksum(bytes + kFixedSize, static_cast<std::size_t>(at - bytes) - kFixedSize, fixedSum);
  if (TakeNumber(at) != sum || known > 3 || cutLength > kCutBytes || firstLength > kFirstBytes ||
      record.checkedLength > kCheckedBytes || record.checkedLength > record.keptLength ||
      record.writtenLength < record.keptLength || record.boundLength < record.writtenLength) {
    return false;
  }
  record.cutLength = static_cast<std::size_t>(cutLength);
  record.firstLength = static_cast<std::size_t>(firstLength);
  return true;
}

std::string Hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return text;
}

// The checksum of `length` bytes of the file ending at `end`; false when they cannot be read.
bool ChecksumBefore(File& file, std::uint64_t end, std::uint64_t length, std::uint64_t& sum) {
  unsigned char bytes[kCheckedBytes];
  std::size_t got = 0;
  if (file.ReadAt(end - length, bytes, static_cast<std::size_t>(length), got) != kIoOk ||
      got != length) {
    return false;
  }
  sum = Checksum(bytes, got);
  return true;
}

enum class Fit { fits, differs, unreadable };

// Whether the file, from the kept length on, holds only what the dead run can have left: the
// end-mark bytes of before the cut, whole or in part (before the first write, or while a
// recovery put them back), or the beginning of its own append: a length between the record's
// written and bound lengths, starting with the append's first bytes. A different file that
// took over the identity fails the origin, the checksum or these.
Fit EndsAsTheRecordSays(File& file, const UndoRecord& record) {
  FileOrigin origin;
  if (file.Origin(origin) != kIoOk) return Fit::unreadable;
  if (!(origin == record.origin)) return Fit::differs;
  std::uint64_t length = 0;
  if (file.Size(length) != kIoOk) return Fit::unreadable;
  if (length < record.keptLength) return Fit::differs;
  const std::uint64_t extra = length - record.keptLength;
  if (record.checkedLength > 0) {
    std::uint64_t sum = 0;
    if (!ChecksumBefore(file, record.keptLength, record.checkedLength, sum)) return Fit::unreadable;
    if (sum != record.checksum) return Fit::differs;
  }
  if (extra == 0) return Fit::fits;
  unsigned char start[std::max(kCutBytes, kFirstBytes)];
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(extra, sizeof start));
  std::size_t got = 0;
  if (file.ReadAt(record.keptLength, start, wanted, got) != kIoOk || got != wanted) {
    return Fit::unreadable;
  }
  const bool cutBytes = extra <= record.cutLength && std::memcmp(start, record.cut, got) == 0;
  if (cutBytes) return Fit::fits;
  if (record.firstLength == 0 || length < record.writtenLength || length > record.boundLength ||
      std::memcmp(start, record.first, std::min(got, record.firstLength)) != 0) {
    return Fit::differs;
  }
  // Where the write under way ended: not begun, whole (its last bytes are there), or cut short
  // by the kill at a page boundary. Another program's bytes after the run's almost never end
  // there.
  if (length == record.writtenLength) return Fit::fits;
  if (length == record.boundLength) {
    const std::uint64_t tail = std::min(record.boundLength - record.writtenLength, kCheckedBytes);
    std::uint64_t sum = 0;
    if (!ChecksumBefore(file, record.boundLength, tail, sum)) return Fit::unreadable;
    return sum == record.boundSum ? Fit::fits : Fit::differs;
  }
  return length % kPartialWriteGrain == 0 ? Fit::fits : Fit::differs;
}

}  // namespace

std::string UndoRecordName(File& destination, const FileIdentity& identity) {
  std::string folder;
  if (destination.RealFolder(folder) != kIoOk) return {};
  return folder + "Amassor-undo." + Hex(identity.device) + "-" + Hex(identity.file);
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

bool UndoRecordFile::Create(const std::string& name, const UndoRecord& record) {
  if (active() || name.empty()) return false;
  record_ = record;
  record_.writtenLength = record.keptLength;
  record_.boundLength = record.keptLength + record.cutLength;
  record_.firstLength = 0;
  std::memset(record_.first, 0, sizeof record_.first);
  unsigned char bytes[kRecordSize];
  EncodeFixed(record_, bytes);
  EncodeProgress(record_, FixedSum(bytes), bytes + kFixedSize);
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
  fixedSum_ = FixedSum(bytes);
  return true;
}

IoResult UndoRecordFile::BeforeWrite(std::uint64_t before, std::uint64_t after, const void* data,
                                     std::size_t size) {
  if (!active()) return kIoOk;
  record_.writtenLength = before;
  record_.boundLength = after;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::size_t tail = std::min<std::size_t>(size, kCheckedBytes);
  record_.boundSum = Checksum(bytes + size - tail, tail);
  if (record_.firstLength == 0 && before == record_.keptLength && size > 0) {
    record_.firstLength = std::min(size, kFirstBytes);
    std::memcpy(record_.first, data, record_.firstLength);
  }
  unsigned char progress[kProgressSize];
  EncodeProgress(record_, fixedSum_, progress);
  return file_.WriteAt(kFixedSize, progress, sizeof progress);
}

IoResult UndoRecordFile::Remove() {
  if (!active()) return kIoOk;
  // Closed first: Windows keeps an erased name until its last handle goes.
  (void)file_.Close();
  const IoResult erased = EraseFile(name_);
  if (erased == kIoOk) name_.clear();
  return erased;
}

IoResult PutBack(File& file, const KeptEnd& kept) {
  const IoResult cut = file.Truncate(kept.keptLength);
  if (cut != kIoOk || kept.cutLength == 0) return cut;
  return file.WriteAt(kept.keptLength, kept.cut, kept.cutLength);
}

Recovery RecoverFromUndoRecord(const std::string& name, File& destination) {
  File file;
  const IoResult opened = File::OpenOwnRegular(name, file);
  if (opened == kIoFileNotFound || opened == kIoPathNotFound) return Recovery::none;
  if (opened == kIoAccessDenied) return Recovery::foreign;
  if (opened != kIoOk) return Recovery::stuck;
  unsigned char bytes[kRecordSize + 1];
  std::size_t got = 0;
  const IoResult read = file.Read(bytes, sizeof bytes, got);
  (void)file.Close();
  if (read != kIoOk) return Recovery::stuck;
  UndoRecord record;
  FileIdentity identity;
  Recovery result = Recovery::leftAlone;
  if (Decode(bytes, got, record)) {
    if (destination.Identity(identity) != kIoOk) return Recovery::stuck;
    if (identity == record.identity) {
      const Fit fit = EndsAsTheRecordSays(destination, record);
      if (fit == Fit::unreadable) return Recovery::stuck;
      result = Recovery::changed;
      if (fit == Fit::fits) {
        // A put-back that failed keeps the record, so the next run tries again; so does one
        // not yet on the disk, which a power cut could take back after the record's removal.
        if (PutBack(destination, record) != kIoOk || destination.SyncData() != kIoOk) {
          return Recovery::stuck;
        }
        result = Recovery::undone;
      }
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

}  // namespace amassor
