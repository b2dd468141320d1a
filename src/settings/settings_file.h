// The settings file: loading it, saving what a run changed, erasing it. Its bytes are
// settings_io.h's, the lock settings_lock.h's, the merge field_merge.h's.
#pragma once

#include <string_view>

#include "console/console.h"
#include "platform/io_result.h"
#include "settings/field_merge.h"
#include "settings/run_rec.h"
#include "settings/settings_lock.h"

namespace amassor {

// Fills the record from the settings file; false (record untouched) when the file is missing,
// of another version or damaged, or one another user could have placed (owned by another user,
// not root, in a folder where others may write), after telling the user for the last three.
// The name is walked with every link judged (see WalkName): a link that may not be followed
// leaves no file.
bool LoadSettings(Console& console, std::string_view settingsPath, RunRec& record);

enum class StoreOutcome {
  written,    // the file now holds the changes
  unchanged,  // it already held them: nothing was written
  noFile,     // no usable settings file was there, and none was made
  failed,     // the file could not be written
};

// Stores what this run changed onto the settings as they are in the file now, read again
// (silently) while the settings lock is held, so that a run never undoes what another run
// stored meanwhile. A field is written when it is in `decided` (the run's own choice), or when
// the run changed it (`record` differs from `loaded`, the settings as the run found them); a
// changed destination only while the file still holds the one the run found (a set-up that
// chose another meanwhile wins). Nothing is written when the file's bytes would not change.
// When the file is missing or unusable: with `replaceUnusable` the record is written whole,
// otherwise nothing is (noFile). Another user's settings file (as LoadSettings judges it) is
// never written: failed. The file is replaced atomically and nothing is shown but the wait for
// the lock (SettingsLockWait); the records are not changed. Stale temporary settings files are
// removed on the way.
StoreOutcome SaveSettings(std::string_view settingsPath, const RunRec& loaded, const RunRec& record,
                          unsigned decided, bool replaceUnusable,
                          const SettingsLockWait* wait = nullptr);

// Erases the settings file (while holding the settings lock); the code of the erase. A link
// is erased itself; another user's settings file is left (access denied).
IoResult EraseSettings(std::string_view settingsPath, const SettingsLockWait* wait = nullptr);

}  // namespace amassor
