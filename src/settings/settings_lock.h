// The settings lock: every change of the settings file is made while holding the lock of the
// folder the file is in (platform/files.h, LockWalkedFolder), which another run (or another
// program) can hold, and a run with a console waits for it there.
#pragma once

#include <string_view>

#include "console/console.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace amassor {

// The file that stands for the settings lock beside the settings file where a folder takes no
// lock of its own (Windows).
inline constexpr std::string_view kSettingsLockFileName = "Amassor.lock";

// The console a store may wait on for the settings lock. Without one the store waits silently
// until the lock is free or a close signal ends the wait. With one it tries again about every
// tenth of a second, says kSettingsWaitText on a line of its own once it has waited about half a
// second (ending the line when it has the lock), and the console's Ctrl+C, closed window or
// termination signal end the program during the wait, before anything is written.
struct SettingsLockWait {
  Console& console;
  Clock& clock;
};
inline constexpr const char* kSettingsWaitText =
    " Waiting for another run of Amassor to finish with its settings... ";

// The lock of the walked settings folder, held for the life of the object where the file
// system has locks, taken as SettingsLockWait says.
class SettingsLock {
 public:
  explicit SettingsLock(const WalkedName& where, const SettingsLockWait* wait = nullptr);

  // Whether the lock is held: while it is, no other run is saving.
  bool held() const { return held_; }
  // Whether the wait for another run's lock was ended by a signal to end the program: nothing
  // is written without the lock then. (Any other failure means no locks here, and the file is
  // used as it would be without them.)
  bool interrupted() const { return interrupted_; }

 private:
  File lock_;
  bool held_ = false;
  bool interrupted_ = false;
};

}  // namespace amassor
