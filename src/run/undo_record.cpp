// The undo record: a fixed layout of little-endian 64-bit fields after a magic word, the cut
// end-mark bytes, and a checksum of everything before it, so a record cut short by a kill is
// known as such and never acted on.
#include "run/undo_record.h"

#include <algorithm>
#include <cstring>

namespace amassor {
namespace {

constexpr char kMagic[8] = {'A', 'm', 'a', 's', 's', 'U', 'n', '1'};
constexpr std::size_t kCutBytes = sizeof(UndoRecord::cut);
// magic, seven numbers, the cut bytes, the record's checksum.
constexpr std::size_t kRecordSize = 8 + 7 * 8 + kCutBytes + 8;
// The bytes before the kept length that the checksum covers at most.
constexpr std::uint64_t kCheckedBytes = 4096;
// What the append writes first: its separator line.
constexpr char kSeparator[2] = {'\r', '\n'};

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

void Encode(const UndoRecord& record, unsigned char (&bytes)[kRecordSize]) {
  unsigned char* at = bytes;
  std::memcpy(at, kMagic, sizeof kMagic);
  at += sizeof kMagic;
  PutNumber(at, record.identity.device);
  PutNumber(at, record.identity.file);
  PutNumber(at, record.keptLength);
  PutNumber(at, record.cutLength);
  PutNumber(at, record.appendLimit);
  PutNumber(at, record.checkedLength);
  PutNumber(at, record.checksum);
  std::memcpy(at, record.cut, kCutBytes);
  at += kCutBytes;
  PutNumber(at, Checksum(bytes, static_cast<std::size_t>(at - bytes)));
}

// False when the bytes are not a whole record.
bool Decode(const unsigned char* bytes, std::size_t size, UndoRecord& record) {
  if (size != kRecordSize || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
  const unsigned char* at = bytes + sizeof kMagic;
  record.identity.device = TakeNumber(at);
  record.identity.file = TakeNumber(at);
  record.keptLength = TakeNumber(at);
  const std::uint64_t cutLength = TakeNumber(at);
  record.appendLimit = TakeNumber(at);
  record.checkedLength = TakeNumber(at);
  record.checksum = TakeNumber(at);
  std::memcpy(record.cut, at, kCutBytes);
  at += kCutBytes;
  const std::uint64_t sum = Checksum(bytes, static_cast<std::size_t>(at - bytes));
  if (TakeNumber(at) != sum || cutLength > kCutBytes || record.checkedLength > kCheckedBytes ||
      record.checkedLength > record.keptLength) {
    return false;
  }
  record.cutLength = static_cast<std::size_t>(cutLength);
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

// Whether the file, from the kept length on, holds only what the dead run can have left: the
// beginning of its append (its separator first, no longer than the append can be), or the
// end-mark bytes of before the cut, whole or in part. A different file that took over the
// identity fails this or the checksum.
bool EndsAsTheRecordSays(File& file, const UndoRecord& record) {
  std::uint64_t length = 0;
  if (file.Size(length) != kIoOk || length < record.keptLength) return false;
  const std::uint64_t extra = length - record.keptLength;
  if (record.checkedLength > 0) {
    std::uint64_t sum = 0;
    if (!ChecksumBefore(file, record.keptLength, record.checkedLength, sum) ||
        sum != record.checksum) {
      return false;
    }
  }
  if (extra == 0) return true;
  unsigned char start[kCutBytes];
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(extra, kCutBytes));
  std::size_t got = 0;
  if (file.ReadAt(record.keptLength, start, wanted, got) != kIoOk || got != wanted) return false;
  const bool ownAppend = extra <= record.appendLimit &&
                         std::memcmp(start, kSeparator, std::min<std::size_t>(got, 2)) == 0;
  const bool cutBytes = extra <= record.cutLength && std::memcmp(start, record.cut, got) == 0;
  return ownAppend || cutBytes;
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

bool WriteUndoRecord(const std::string& name, const UndoRecord& record) {
  unsigned char bytes[kRecordSize];
  Encode(record, bytes);
  File file;
  if (File::CreateNew(name, file) != kIoOk) return false;
  bool written = file.Write(bytes, sizeof bytes) == kIoOk;
  written = file.Close() == kIoOk && written;
  if (!written) (void)EraseFile(name);
  return written;
}

IoResult PutBack(File& file, const KeptEnd& kept) {
  const IoResult cut = file.Truncate(kept.keptLength);
  if (cut != kIoOk || kept.cutLength == 0) return cut;
  return file.WriteAt(kept.keptLength, kept.cut, kept.cutLength);
}

Recovery RecoverFromUndoRecord(const std::string& name, File& destination) {
  File file;
  const IoResult opened = File::OpenReadRegular(name, file);
  if (opened == kIoFileNotFound || opened == kIoPathNotFound) return Recovery::none;
  bool undone = false;
  if (opened == kIoOk) {
    unsigned char bytes[kRecordSize + 1];
    std::size_t got = 0;
    const IoResult read = file.Read(bytes, sizeof bytes, got);
    (void)file.Close();
    UndoRecord record;
    FileIdentity identity;
    if (read == kIoOk && Decode(bytes, got, record) && destination.Identity(identity) == kIoOk &&
        identity == record.identity && EndsAsTheRecordSays(destination, record)) {
      undone = PutBack(destination, record) == kIoOk;
      // A put-back that failed keeps the record, so the next run tries again.
      if (!undone) return Recovery::stuck;
    }
  }
  if (EraseFile(name) != kIoOk) return Recovery::stuck;
  return undone ? Recovery::undone : Recovery::leftAlone;
}

}  // namespace amassor
