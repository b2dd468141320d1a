// The undo record of an append: a small file beside the destination, written whole before a
// drop changes it and removed after its last byte is written, that holds what puts the
// destination back. A run killed in the middle of its append leaves it behind; the next run
// that takes the destination's lock finds it (the writer held the lock until it removed it) and
// puts the file back.
//
// The record is found by the collection it belongs to: it is named for the collection's own
// name (links resolved), "<name>.undo" in the same folder, or for a name too long for that, a
// fixed-length name made from a hash of the name. So a stick plugged in again under another
// device number, or a file system that numbers its files anew at every mount, still finds it.
//
// A record is acted on only when it proves three things. It is this user's: a regular file
// under its own name (no link), with one link, owned by the running user, and carrying a keyed
// checksum (BLAKE2b) under the user's own secret, so that nobody else can make one even where
// the file system keeps no owners. It was written for this very file: the file's origin (birth
// time, inode generation) where the file system keeps one, the checksum of the bytes before the
// kept length and the first bytes of the append. And the file holds nothing but the dead run's
// own bytes after the kept length: before every write of the destination the record is brought
// up to date with the lengths the file can have after that write and a checksum of each 4 KiB
// page of it (pages counted from the file's start), and a recovering run cuts only a file that
// ends where the dead run's last write can have ended (before it, after it, or cut short by the
// kill at a page boundary between) and whose pages of that write are the run's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/hashing.h"

namespace amassor {

// What the destination held before an append changed it: what puts it back.
struct EndBeforeAppend {
  FileIdentity identity;         // the destination
  std::uint64_t keptLength = 0;  // its length before the append, after the end mark's cut
  unsigned char cut[128] = {};   // the bytes the cut removed (at most the last 128)
  std::size_t cutLength = 0;
};

// Puts the file back to what `kept` says it held: cut to the kept length, the cut bytes
// written back after it.
IoResult PutBack(File& file, const EndBeforeAppend& kept);

// The pages of one write the record proves: a write of the copy's output buffer (512 KiB) that
// begins inside a page touches one page more than the buffer holds.
inline constexpr std::size_t kProvenPages = 512 / 4 + 1;

struct UndoRecord : EndBeforeAppend {
  FileOrigin origin;                // what tells the destination from a later file with its name
  std::uint64_t checkedLength = 0;  // how many bytes before keptLength the checksum covers
  std::uint64_t checksum = 0;       // of those bytes
  // The write under way, kept current by UndoRecordFile::BeforeWrite: the destination's
  // length before it and after it. Before the first write: the kept length and the length
  // before the cut.
  std::uint64_t writtenLength = 0;
  std::uint64_t boundLength = 0;
  unsigned char first[128] = {};  // the append's first bytes (from the first write on)
  std::size_t firstLength = 0;
  // The checksum of each page's part of the write under way, from the page that holds its
  // first byte on (pageCount of them).
  std::uint64_t pages[kProvenPages] = {};
  std::size_t pageCount = 0;
  // The checksums of the page parts of the writes before the one under way, from the kept
  // length to the written length, combined in order: what proves the earlier writes where a
  // power cut, not a kill, may have left any of their pages as they were on the disk.
  std::uint64_t earlierSum = 0;
  BootMark boot;  // the boot of the system the record was written in
};

// Fills checkedLength and checksum from the bytes just before keptLength.
IoResult ChecksumKeptEnd(File& destination, UndoRecord& record);

// The record of one append, open from its creation to its removal.
class UndoRecordFile {
 public:
  UndoRecordFile() = default;
  UndoRecordFile(const UndoRecordFile&) = delete;
  UndoRecordFile& operator=(const UndoRecordFile&) = delete;

  // Writes the record whole as a new file `name` (its written and bound lengths set from the
  // kept length and the cut), checked under `key`, and forces it to the disk with its name;
  // false when it cannot be made: the append goes on without one.
  bool Create(const std::string& name, const UndoRecord& record, const HashKey& key);
  // Made before each write of the destination, which takes it from `before` to `after` bytes
  // with `data` first: one positional write of the whole record. A failure means the write
  // must not be made (a recovery would not know its bytes as the run's own).
  IoResult BeforeWrite(std::uint64_t before, std::uint64_t after, const void* data,
                       std::size_t size);
  // Removes the record (the append is whole, or put back).
  IoResult Remove();
  // A record is there (made and not removed yet).
  bool active() const { return !name_.empty(); }
  // The checksums of the page parts of every write made under the record so far, combined in
  // order (as AddToWrittenSum combines them): what the bytes the append wrote are known by.
  std::uint64_t WrittenSum() const;

  // Writes `record` whole as it stands, as Create does: the record of a take-back, its write
  // under way the end of the bytes to take out (ReadBackAppended), so that a run that finds it
  // after a kill finishes the take-back. False when it cannot be made.
  bool CreateTakeBack(const std::string& name, const UndoRecord& record, const HashKey& key);

 private:
  bool WriteNew(const std::string& name);
  IoResult WriteRecord();

  std::string name_;
  File file_;
  UndoRecord record_;
  HashKey key_{};
};

// `sum` with the page parts of one more write (from `before` to `after` bytes, `data` its
// bytes) combined in, as a record's WrittenSum takes them: for an append made without a record.
std::uint64_t AddToWrittenSum(std::uint64_t sum, std::uint64_t before, std::uint64_t after,
                              const void* data);

}  // namespace amassor
