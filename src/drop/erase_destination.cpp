#include "drop/erase_destination.h"

#include <string>

#include "dialogue/named_file.h"
#include "drop/destination_lock.h"
#include "drop/kept_beside.h"
#include "drop/undo_recovery.h"
#include "platform/files.h"

namespace amassor {

IoResult EraseDestination(Console& console, Clock& clock, std::string_view name) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    File file;
    WalkedName where;
    bool created = false;
    // Opened for its lock only, its path walked as a drop walks it. What is not a regular file
    // (or not there) takes no append, so there is nothing to wait for: the plain erase gives
    // its code.
    if (OpenWalkedRegular(name, WalkedAccess::read, where, file, created) != kIoOk) {
      return EraseByWalk(name);
    }
    bool waited = false;
    const bool locked = LockDestination(console, clock, file, name, true, waited);
    const IoResult named = CheckStillNamed(name, file);
    if (named == kIoFileNotFound) continue;
    if (named != kIoOk) return named;
    if (locked) {
      const std::string recordName = UndoRecordName(file);
      if (!recordName.empty()) EraseOwnUndoRecord(recordName);
    }
    const IoResult erased = EraseByWalk(name);
    (void)file.Close();
    return erased;
  }
  return kIoSharingViolation;
}

}  // namespace amassor
