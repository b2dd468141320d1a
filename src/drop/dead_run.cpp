// A dead run's undo record, acted on by the run that takes the destination's lock after it.
#include "drop/dead_run.h"

#include "dialogue/string_utilities.h"
#include "drop/kept_beside.h"
#include "drop/undo_recovery.h"
#include "platform/user_secret.h"

namespace amassor {

std::string TakeOverFromDeadRun(Console& console, std::string_view name, File& destination,
                                bool locked, bool lineEndFirst, HashKey& key, bool& stuck) {
  stuck = false;
  // A record left beside the file means its last writer died in the middle of its change (the
  // writer held the lock until it removed the record): that change is taken out first. Without
  // a lock there is no telling whose a record is, and none is used.
  std::string recordName;
  if (locked) recordName = UndoRecordName(destination);
  // Records are made and trusted only under the user's own secret: where none can be kept,
  // the run goes on without a record, as in a folder it may not write to.
  if (!recordName.empty() && !LoadUserSecret(key)) recordName.clear();
  if (recordName.empty()) return recordName;
  // A record left there would cut off this run's change at the next run.
  const Recovery recovery = RecoverFromUndoRecord(recordName, destination, key);
  if (recovery == Recovery::stuck) {
    stuck = true;
    return recordName;
  }
  if (recovery == Recovery::undone || recovery == Recovery::fileChangedSince ||
      recovery == Recovery::notOurRecord) {
    if (lineEndFirst) console.WriteLn();
  }
  // Something not of this user's has the name: it stays for whoever made it, and the run goes
  // on without a record.
  if (recovery == Recovery::notOurRecord) {
    recordName.clear();
    console.WriteLn(" An undo record beside ", NameText(name),
                    " was not made by this user's Amassor; it was left as it is.");
  }
  if (recovery == Recovery::undone) {
    console.WriteLn(" The last drop into ", NameText(name), " was cut short; it has been undone.");
  }
  if (recovery == Recovery::fileChangedSince) {
    console.WriteLn(" The last drop into ", NameText(name),
                    " was cut short, and the file has changed since; it was left as it is.");
  }
  return recordName;
}

}  // namespace amassor
