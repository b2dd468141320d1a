// The destination's lock and the checks made under it.
#include "dialogue/destination_lock.h"

#include <cstdint>

namespace amassor {
namespace {

// Clock yields between two tries for the lock: about a tenth of a second.
constexpr int kYieldsPerLockTry = 200;

}  // namespace

// Only a lock violation leads to waiting. Success or any other code returns from the first try, so
// the waiting line is written at most once and only when the lock was found held.
bool LockDestination(Console& console, Clock& clock, File& destination,
                     const ShortString<127>& name) {
  IoResult code = destination.TryLock();
  if (code != kIoLockViolation) return code == kIoOk;
  console.WriteLn();
  console.Write(" Waiting for another drop to finish appending to ", OutsideText(name), "... ");
  console.Flush();
  do {
    for (int i = 0; i < kYieldsPerLockTry; ++i) clock.Yield();
    console.Flush();
    code = destination.TryLock();
  } while (code == kIoLockViolation);
  return code == kIoOk;
}

IoResult CheckStillNamed(std::string_view name, File& file) {
  FileIdentity named;
  FileIdentity opened;
  const IoResult looked = NameIdentity(name, named);
  // A missing folder is folded into the missing-file code, so callers have a single answer for a
  // name that no longer leads to the file.
  if (looked == kIoPathNotFound) return kIoFileNotFound;
  if (looked != kIoOk) return looked;
  const IoResult identified = file.Identity(opened);
  if (identified != kIoOk) return identified;
  return named == opened ? kIoOk : kIoFileNotFound;
}

bool EraseIfStillOursAndEmpty(std::string_view name, File& file) {
  std::uint64_t size = 0;
  // The erase below goes by name, not by the open file, so the identity check stands last,
  // directly before it.
  if (file.Size(size) != kIoOk || size != 0 || CheckStillNamed(name, file) != kIoOk) return false;
  return EraseFile(name) == kIoOk;
}

}  // namespace amassor
