#include "drop/destination_lock.h"

namespace amassor {
namespace {

// Clock yields between two tries for the lock: about a tenth of a second.
constexpr int kYieldsPerLockTry = 200;

}  // namespace

bool LockDestination(Console& console, Clock& clock, File& destination, std::string_view name,
                     bool lineEndFirst, bool& waited) {
  IoResult code = destination.TryLock();
  if (code != kIoLockViolation) return code == kIoOk;
  waited = true;
  if (lineEndFirst) console.WriteLn();
  console.Write(" Waiting for another drop to finish appending to ", NameText(name), "... ");
  console.Flush();
  do {
    for (int i = 0; i < kYieldsPerLockTry; ++i) clock.Yield();
    console.Flush();
    code = destination.TryLock();
  } while (code == kIoLockViolation);
  return code == kIoOk;
}

}  // namespace amassor
