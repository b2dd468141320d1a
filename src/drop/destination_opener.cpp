// The destination's open and lock for an append, and the ends before the append began.
#include "drop/destination_opener.h"

#include "common/fitted_message.h"
#include "dialogue/file_checks.h"
#include "dialogue/named_file.h"
#include "drop/dead_run.h"
#include "drop/destination_lock.h"
#include "drop/drop_log.h"
#include "drop/kept_beside.h"
#include "fatal/fatal_error.h"
#include "platform/file_names.h"
#include "run/paths.h"
#include "run/refusals.h"

namespace amassor {

DestinationOpener::DestinationOpener(Console& console, Clock& clock, const RunState& state,
                                     std::string_view dropped, std::string_view destination)
    : console_(console), state_(state), dropped_(dropped), name_(destination), clock_(clock) {}

void DestinationOpener::Open() {
  if (SameName(dropped_, name_)) FatalError(console_, kSelfCopyMessage);
  // The undo record and the drop log are the program's own: copied into a collection, or
  // taking the games, they would be lost to it or damage what it keeps.
  for (const std::string* own : {&dropped_, &name_}) {
    if (IsKeptBesideCollection(*own)) {
      FatalError(console_, FittedMessage({{" "},
                                          {NameAsShown(*own), true},
                                          {" is a file Amassor keeps beside the collection; "
                                           "nothing was appended"}}));
    }
  }
  if (File::OpenReadRegular(dropped_, source_) != kIoOk) {
    FatalError(console_, "Could not open dropped file");
  }
  IoResult code = kIoFileNotFound;
  for (int attempt = 0; attempt < kOpenAttempts && code == kIoFileNotFound; ++attempt) {
    code = OpenDestination();
  }
  ExplainOpenFailure(code);
  CheckIO(site_, code);
  RefuseWithoutLock();
  // What the log says of it counts only for this very file, and for bytes it can still hold.
  if (destination_.Size(openedLength_) != kIoOk) openedLength_ = 0;
  openedKey_ = CollectionKey(destination_);
  // Nothing is held across the question: a set-up may erase the file meanwhile (on Windows an
  // open handle would keep an erased file's name until it goes), and Lock opens the name again.
  createdAtOpen_ = created_;
  openedIdentity_ = kept_.identity;
  (void)destination_.Close();
}

void DestinationOpener::RemoveCreated() {
  // Once locked, the roll-back takes away a file this run made.
  if (!createdAtOpen_ || locked_) return;
  File again;
  if (File::OpenReadWriteRegular(name_, again) != kIoOk) return;
  FileIdentity identity;
  if (again.Identity(identity) == kIoOk && identity == openedIdentity_ &&
      again.TryLock() == kIoOk) {
    (void)EraseIfStillOursAndEmpty(name_, again);
  }
  (void)again.Close();
}

IoResult DestinationOpener::OpenDestination() {
  created_ = false;
  systemOpenFailed_ = false;
  site_ = kSiteOpenDestination;
  // A reserved device name (Windows' AUX, NUL, COM1, ...) opens the device, never a file.
  if (NamesAReservedDevice(name_)) return kIoAccessDenied;
  RefuseBadName(console_, name_);
  // Walked from a folder, every link on the way judged before it is followed: a link another
  // user planted in a shared folder could send the games into any file of this user's. The
  // file is opened, or made exclusively, relative to the folder the walk reached, with no link
  // followed, so a link planted after the walk is never followed either.
  const IoResult code =
      OpenWalkedRegular(name_, WalkedAccess::readWriteOrCreate, where_, destination_, created_);
  if (code == kIoOk) {
    if (created_) site_ = kSiteCreateDestination;
    // Another user's file in a shared sticky folder is that user's, whatever its name.
    const IoResult owner = CheckWalkedOwner(where_, destination_);
    if (owner != kIoOk) (void)destination_.Close();
    return owner;
  }
  // No regular file there to open (nothing, a device, a folder), or a folder on the way that
  // cannot be passed: what failed was the collection's making. A refused link is the open's.
  const bool walked = !where_.entry().empty();
  if (walked ? !where_.regular() : !where_.linkRefused()) site_ = kSiteCreateDestination;
  // The system's open failed, not a refusal of our own (a link not to be followed).
  systemOpenFailed_ = !where_.linkRefused();
  return code;
}

void DestinationOpener::ExplainOpenFailure(IoResult code) {
  if (code == kIoOk || !systemOpenFailed_) return;
  if (site_ == kSiteCreateDestination && (code == kIoFileNotFound || code == kIoPathNotFound)) {
    // A folder part that is gone (a moved or renamed folder, an unplugged stick): a new file
    // there cannot be made, and a file elsewhere would not be the collection.
    FileIdentity folder;
    const IoResult found = NameIdentity(DirectoryOf(name_), folder);
    if (found == kIoFileNotFound || found == kIoPathNotFound) {
      (void)source_.Close();
      FatalError(console_, FittedMessage({{" The folder of "},
                                          {NameAsShown(name_), true},
                                          {" is not there; run Amassor on its own to choose the "
                                           "collection again."}}));
    }
    return;
  }
  if (code == kIoSharingViolation && kSharingViolationIsAnOpenFile) {
    console_.WriteLn();
    console_.Write(" ", NameText(name_),
                   " is open in another program that does not let it be written; close it "
                   "there and drop again.");
  } else if (site_ == kSiteOpenDestination && MarkedReadOnly(name_)) {
    console_.WriteLn();
    console_.Write(" ", NameText(name_), " is read-only.");
  } else if (site_ == kSiteCreateDestination && code == kIoAccessDenied &&
             InProgramsOwnFolder(state_, name_)) {
    console_.WriteLn();
    console_.Write(" ", kOwnFolderUnwritable[0], NameText(state_.programDirectory),
                   kOwnFolderUnwritable[1]);
  } else {
    return;
  }
  console_.Flush();
}

void DestinationOpener::RefuseWithoutLock() {
  // The same file under another name (a link, a relative path) would read its own output.
  FileIdentity sourceIdentity;
  if (source_.Identity(sourceIdentity) == kIoOk && destination_.Identity(kept_.identity) == kIoOk &&
      sourceIdentity == kept_.identity) {
    (void)destination_.Close();
    (void)source_.Close();
    FatalError(console_, kSelfCopyMessage);
  }
  // The settings file is no collection: the next run would find it damaged and replace it.
  if (NamesAProgramFile(state_, name_)) Refuse(kIoAccessDenied);
}

void DestinationOpener::Lock(bool lineOpen) {
  bool waited = false;
  IoResult code = kIoSharingViolation;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // Opened afresh: the name may name another file than before the question, and on a later
    // attempt the file locked was not the one the name named then.
    code = OpenDestination();
    if (code == kIoFileNotFound) continue;  // erased since the test
    ExplainOpenFailure(code);
    CheckIO(site_, code);
    RefuseWithoutLock();
    // The file this run made before the question is still its own.
    if (createdAtOpen_ && kept_.identity == openedIdentity_) created_ = true;
    // A notice ends the line before it: the copying line under bypass, or an earlier notice.
    locked_ = LockDestination(console_, clock_, destination_, name_, lineOpen || waited, waited);
    code = CheckStillNamed(name_, destination_);
    if (code == kIoOk) break;
    (void)destination_.Close();
    locked_ = false;
    if (code != kIoFileNotFound) break;
    code = kIoSharingViolation;
  }
  if (code != kIoOk) CloseAndCheck(site_, code);
  if (waited) console_.WriteLn();
  bool stuck = false;
  recordName_ =
      TakeOverFromDeadRun(console_, name_, destination_, locked_, lineOpen && !waited, key_, stuck);
  if (stuck) Refuse(kIoAccessDenied);
}

void DestinationOpener::Refuse(IoResult code) {
  if (created_ && (locked_ || destination_.TryLock() == kIoOk)) {
    (void)EraseIfStillOursAndEmpty(name_, destination_);
  }
  CloseAndCheck(site_, code);
}

void DestinationOpener::CloseAndCheck(std::int16_t site, IoResult code) {
  (void)destination_.Close();
  (void)source_.Close();
  CheckIO(site, code);
}

}  // namespace amassor
