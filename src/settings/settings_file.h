// The settings file: one line holding the encoded settings record, then CR LF.
#pragma once

#include <string_view>

#include "console/console.h"
#include "platform/clock.h"
#include "platform/io_result.h"
#include "settings/run_rec.h"

namespace amassor {

// The file that stands for the settings lock beside the settings file where a folder takes no
// lock of its own (Windows).
inline constexpr std::string_view kSettingsLockFileName = "Amassor.lock";

// Fills the record from the settings file; false (record untouched) when the file is missing,
// of another version or damaged, or one another user could have placed (owned by another user,
// not root, in a folder where others may write), after telling the user for the last three.
// The name is walked with every link judged (see WalkName): a link that may not be followed
// leaves no file.
bool LoadSettings(Console& console, std::string_view settingsPath, RunRec& record);

// The console a store may wait on for the settings lock, which another run (or another
// program) can hold. Without one the store waits silently until the lock is free or a close
// signal ends the wait. With one it tries again about every tenth of a second, says
// kSettingsWaitText on a line of its own once it has waited about half a second (ending the
// line when it has the lock), and the console's Ctrl+C, closed window or termination signal
// end the program during the wait, before anything is written.
struct SettingsLockWait {
  Console& console;
  Clock& clock;
};
inline constexpr const char* kSettingsWaitText =
    " Waiting for another run of Amassor to finish with its settings... ";

// The fields a run may change, as a set of bits.
enum SettingsField : unsigned {
  kFieldDestination = 1u << 0,
  kFieldDestinationExists = 1u << 1,
  kFieldExistingChoice = 1u << 2,
  kFieldBypassPrompts = 1u << 3,
  kFieldSetupDone = 1u << 4,
  kFieldFlashTime = 1u << 5,
};
// What a completed set-up decides, whatever the file held.
inline constexpr unsigned kSetUpFields = kFieldDestination | kFieldDestinationExists |
                                         kFieldExistingChoice | kFieldBypassPrompts |
                                         kFieldSetupDone;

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
// the lock; the records are not changed. Stale temporary settings files are removed on the way.
StoreOutcome SaveSettings(std::string_view settingsPath, const RunRec& loaded, const RunRec& record,
                          unsigned decided, bool replaceUnusable,
                          const SettingsLockWait* wait = nullptr);

// Erases the settings file (while holding the settings lock); the code of the erase. A link
// is erased itself; another user's settings file is left (access denied).
IoResult EraseSettings(std::string_view settingsPath, const SettingsLockWait* wait = nullptr);

}  // namespace amassor
