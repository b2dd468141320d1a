// The settings lock and the wait for it on the console.
#include "settings/settings_lock.h"

#include <cstdint>

namespace amassor {
namespace {

// Clock yields between two tries for the settings lock (about a tenth of a second), and how
// long a wait lasts before it is shown.
constexpr int kYieldsPerLockTry = 200;
constexpr std::int64_t kQuietWaitMilliseconds = 500;

// Takes the lock of the settings folder, waiting on the console while another run holds it.
IoResult LockOnConsole(const WalkedName& where, File& lock, const SettingsLockWait& wait) {
  IoResult locked = LockWalkedFolder(where, kSettingsLockFileName, lock, false);
  if (locked != kIoLockViolation) return locked;
  const std::int64_t start = wait.clock.Milliseconds();
  bool shown = false;
  do {
    for (int i = 0; i < kYieldsPerLockTry; ++i) wait.clock.Yield();
    // Ctrl+C, a closed window or a termination signal end the program here.
    wait.console.HandlePendingEvents();
    if (!shown && wait.clock.Milliseconds() - start >= kQuietWaitMilliseconds) {
      wait.console.WriteLn();
      wait.console.Write(kSettingsWaitText);
      wait.console.Flush();
      shown = true;
    }
    locked = LockWalkedFolder(where, kSettingsLockFileName, lock, false);
  } while (locked == kIoLockViolation);
  if (shown) wait.console.WriteLn();
  return locked;
}

}  // namespace

SettingsLock::SettingsLock(const WalkedName& where, const SettingsLockWait* wait) {
  const IoResult locked = wait != nullptr
                              ? LockOnConsole(where, lock_, *wait)
                              : LockWalkedFolder(where, kSettingsLockFileName, lock_, true);
  interrupted_ = locked == kIoAborted;
  held_ = locked == kIoOk;
}

}  // namespace amassor
