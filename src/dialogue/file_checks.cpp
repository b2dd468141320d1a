// File checks: whether an ordinary file of a name exists, and whether a name can serve as the
// destination (it exists, or a file of that name can be made and erased again).
#include "dialogue/file_checks.h"

#include <string_view>

#include "dialogue/named_file.h"
#include "fatal/fatal_error.h"
#include "platform/dir_search.h"
#include "platform/files.h"

namespace amassor {
namespace {

// The site number of the check on closing the trial file.
constexpr std::int16_t kSiteTrialClose = 204;

}  // namespace

void RefuseBadName(Console& console, std::string_view name) {
  if (name.empty() || name[0] == ' ' || name[0] == '*') {
    FatalError(console, "***bad file name");
  }
}

bool FileExists(Console& console, std::string_view name) {
  RefuseBadName(console, name);
  return FindFirstFile(name) == kIoOk;
}

bool FileNameUsable(Console& console, std::string_view name, bool& exists,
                    IoResult* trialCode) {
  exists = false;
  if (trialCode != nullptr) *trialCode = kIoOk;
  RefuseBadName(console, name);
  // A pattern may match some file, but the destination is opened by its literal name; on
  // POSIX that literal name is another file altogether.
  if (NamesAPattern(name)) return false;
  if (FileExists(console, name)) {
    exists = true;
    return true;
  }
  // The trial file is made only if the name is free: whatever the search did not report (a
  // directory, a device, a file that just appeared) is never truncated or erased. It is made in
  // the folder the walk of the name reached, every link on the way judged as a drop judges it
  // (a path a drop would refuse is no usable name), exclusively and without following a link
  // (a link to nothing is no free name). It is locked while it exists, as a destination is,
  // and erased only while it is still this empty file.
  File trial;
  WalkedName where;
  IoResult created = WalkName(name, false, where);
  if (created == kIoOk) created = CreateNewIn(where, where.entry(), trial);
  if (trialCode != nullptr) *trialCode = created;
  if (created != kIoOk) return false;
  if (trial.TryLock() == kIoLockViolation) {
    // A drop found the new file in this moment and holds it: it is that drop's destination now.
    (void)trial.Close();
    return true;
  }
  const bool erased = EraseIfStillOursAndEmpty(name, trial);
  CheckIO(kSiteTrialClose, trial.Close());
  return erased;
}

}  // namespace amassor
