// The append's undo record as the append writes it: made whole before the destination's first
// change, brought up to date before each write, removed once the append is whole or put back.
#include "drop/undo_record.h"

#include <algorithm>
#include <cstring>

#include "drop/undo_record_bytes.h"

namespace amassor {
namespace {

using undo_bytes::Checksum;
using undo_bytes::ChecksumBefore;
using undo_bytes::Combine;
using undo_bytes::Encode;
using undo_bytes::ForEachPagePart;
using undo_bytes::kCheckedBytes;
using undo_bytes::kFirstBytes;
using undo_bytes::kRecordSize;

}  // namespace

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

}  // namespace amassor
