// The destination's lock and the checks made under it.
#include "dialogue/destination_lock.h"

#include <cstdint>

namespace amassor {
namespace {

// Clock yields between two tries for the lock: about a tenth of a second.
constexpr int kYieldsPerLockTry = 200;

}  // namespace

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

bool StillNamed(std::string_view name, File& file) {
  FileIdentity named;
  FileIdentity opened;
  return NameIdentity(name, named) == kIoOk && file.Identity(opened) == kIoOk && named == opened;
}

bool EraseIfStillOursAndEmpty(std::string_view name, File& file) {
  std::uint64_t size = 0;
  if (file.Size(size) != kIoOk || size != 0 || !StillNamed(name, file)) return false;
  return EraseFile(name) == kIoOk;
}

}  // namespace amassor
