// How a recovering run judges what a dead run left after the kept length, and puts it back.
#include "drop/undo_recovery.h"

#include <algorithm>
#include <cstring>

#include "drop/undo_record_bytes.h"

namespace amassor {
namespace {

using undo_bytes::Checksum;
using undo_bytes::ChecksumBefore;
using undo_bytes::Combine;
using undo_bytes::Decode;
using undo_bytes::Decoded;
using undo_bytes::ForEachPagePart;
using undo_bytes::kCutBytes;
using undo_bytes::kFirstBytes;
using undo_bytes::kPage;
using undo_bytes::kRecordSize;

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

}  // namespace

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

}  // namespace amassor
