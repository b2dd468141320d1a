// The recovery from an undo record that a run killed in the middle of its append (or of its
// take-back) left behind: the next run that takes the destination's lock puts the file back
// when the record proves it may.
#pragma once

#include <string>

#include "drop/undo_record.h"
#include "platform/files.h"
#include "platform/hashing.h"

namespace amassor {

enum class Recovery {
  none,                // no record was there
  undone,              // the dead writer's append was taken out
  fileChangedSince,    // the record is this user's, but the file does not end as the dead run
                       // can have left it (another program changed it since, or a new file has
                       // its name): it was left as it is, and the record is gone
  emptyRecordRemoved,  // an empty record (made, never written): it is gone, the file as it was
  notOurRecord,        // what has the record's name is no record of this user's: it was not
                       // touched, and the drop goes on without a record
  stuck,               // a record is there that cannot be removed, or read, or acted on
};

// Looks for a record left by a run that died, and puts the file back when the record is
// this user's (its checksum verifies under `key`), names this very file, and the file ends as
// the dead run can have left it: killed in this boot, or cut off by a power cut when the record
// is of an earlier boot (then every page after the kept length must be the run's own or all
// zero bytes, as a power cut leaves what was never written). The file put back is on the disk
// before the record's removal, and that removal before the recovery returns. The record is removed
// last, so a recovery that is itself cut short can run again. The caller holds the destination's
// lock.
Recovery RecoverFromUndoRecord(const std::string& name, File& destination, const HashKey& key);

// Removes the record of that name when it is this user's (the set-up erases the collection);
// anything else with the name is left alone.
void EraseOwnUndoRecord(const std::string& name);

}  // namespace amassor
