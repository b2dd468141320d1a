// The undo record of an append: a small file, written whole before a drop changes the
// destination and removed after its last byte is written, that holds what puts the destination
// back. A run killed in the middle of its append leaves it behind; the next run that takes the
// destination's lock finds it (the writer held the lock until it removed it) and puts the file
// back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace amassor {

// What the destination held before an append changed it: what puts it back.
struct KeptEnd {
  FileIdentity identity;         // the destination
  std::uint64_t keptLength = 0;  // its length before the append, after the end mark's cut
  unsigned char cut[128] = {};   // the bytes the cut removed (at most the last 128)
  std::size_t cutLength = 0;
};

// Puts the file back to what `kept` says it held: cut to the kept length, the cut bytes
// written back after it.
IoResult PutBack(File& file, const KeptEnd& kept);

struct UndoRecord : KeptEnd {
  std::uint64_t appendLimit = 0;  // the most bytes the append can add
  std::uint64_t checkedLength = 0;  // how many bytes before keptLength the checksum covers
  std::uint64_t checksum = 0;       // of those bytes
};

// The record's name for the open destination: in the folder of its real path, named from its
// identity, so every name that reaches the file finds the same record. Empty when the folder
// cannot be known (the run goes on without a record).
std::string UndoRecordName(File& destination, const FileIdentity& identity);

// Fills checkedLength and checksum from the bytes just before keptLength.
IoResult ChecksumKeptEnd(File& destination, UndoRecord& record);

// Writes the record whole under `name`; false when it cannot be made.
bool WriteUndoRecord(const std::string& name, const UndoRecord& record);

enum class Recovery {
  none,        // no record was there
  undone,      // the dead writer's append was taken out
  leftAlone,   // the record did not fit the file, which was left as it is; the record is gone
  stuck,       // a record is there that cannot be removed
};

// Looks for a record left by a run that died, and puts the file back when the record is whole,
// names this file, and the file still ends as the record says it did before the append. The
// record is removed last, so a recovery that is itself cut short can run again. The caller
// holds the destination's lock.
Recovery RecoverFromUndoRecord(const std::string& name, File& destination);

}  // namespace amassor
