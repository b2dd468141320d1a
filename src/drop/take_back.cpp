// Taking a drop back out: the collection's checks under its lock, the undo record that makes a
// killed take-back end as the drop left the collection or as it was before it, the cut, and its
// line in the log.
#include "drop/take_back.h"

#include "dialogue/named_file.h"
#include "drop/dead_run.h"
#include "drop/destination_lock.h"
#include "drop/take_back_record.h"
#include "fatal/fatal_box.h"
#include "fatal/fatal_error.h"
#include "run/paths.h"

namespace amassor {

namespace {

// Ends the program with the take-back's I/O error (code is never kIoOk), the collection
// closed first.
[[noreturn]] void Fail(File& collection, IoResult code) {
  (void)collection.Close();
  ShowFatalBox(IoErrorMessage(kSiteTakeBack, code).view());
}

// Opens the collection by its name (walked as a drop walks it, never made anew) and takes its
// lock, waiting as a drop waits; opens the name again when it no longer names the file locked.
// kIoFileNotFound (or kIoPathNotFound) when nothing is there to take the drop out of.
IoResult OpenLocked(Console& console, Clock& clock, const std::string& name, File& file,
                    bool& locked) {
  bool waited = false;
  IoResult code = kIoFileNotFound;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    WalkedName where;
    bool created = false;
    // Walked as the drop walked it; what it opens is the drop's file only when its identity
    // says so (checked once the lock is held).
    code = OpenWalkedRegular(name, WalkedAccess::readWrite, where, file, created);
    if (code != kIoOk) break;
    locked = LockDestination(console, clock, file, name, waited, waited);
    code = CheckStillNamed(name, file);
    if (code == kIoOk) break;
    (void)file.Close();
    locked = false;
    if (code != kIoFileNotFound) break;
  }
  if (waited) console.WriteLn();
  if (code != kIoOk) (void)file.Close();
  return code;
}

}  // namespace

std::string TakeBackOffer(const AppendedDrop& drop) {
  return " > u - undo this drop (take it out of " + FileNameOf(drop.collection) + " again)";
}

void TakeBackDrop(Console& console, Clock& clock, const AppendedDrop& drop) {
  const std::string& name = drop.collection;
  const std::string shown = FileNameOf(name);
  console.WriteLn();
  File file;
  bool locked = false;
  IoResult code = OpenLocked(console, clock, name, file, locked);
  const bool gone = code == kIoFileNotFound || code == kIoPathNotFound;
  if (code != kIoOk && !gone) Fail(file, code);
  bool same = !gone;
  HashKey key{};
  std::string recordName;
  UndoRecord record;
  if (same) {
    // A run that died in the middle of its own change since this drop is dealt with first, as
    // every run that takes the lock does.
    bool stuck = false;
    recordName = TakeOverFromDeadRun(console, name, file, locked, false, key, stuck);
    if (stuck) Fail(file, kIoAccessDenied);
    FileIdentity identity;
    std::uint64_t length = 0;
    if ((code = file.Identity(identity)) != kIoOk || (code = file.Origin(record.origin)) != kIoOk ||
        (code = file.Size(length)) != kIoOk) {
      Fail(file, code);
    }
    same =
        identity == drop.before.identity && record.origin == drop.origin && length == drop.length;
    // Every byte from where the drop began, read back, as it was written.
    static_cast<EndBeforeAppend&>(record) = drop.before;
    std::uint64_t sum = 0;
    if (same && (code = ReadBackAppended(file, drop.length, record, sum)) != kIoOk) {
      Fail(file, code);
    }
    same = same && sum == drop.writtenSum;
  }
  if (!same) {
    (void)file.Close();
    console.Write(" ", NameText(shown), " has changed since this drop; nothing was taken out.");
    return;
  }
  // The record is on the disk before the cut: a kill from here on leaves it for the next run,
  // which finds the drop's bytes (all of them, the last pages proven), or the collection cut
  // back, and ends the take-back. Where none can be made, the take-back goes on without one,
  // as an append does.
  UndoRecordFile recordFile;
  if (!recordName.empty() && ChecksumKeptEnd(file, record) == kIoOk) {
    (void)recordFile.CreateTakeBack(recordName, record, key);
  }
  if ((code = PutBack(file, drop.before)) != kIoOk || (code = file.SyncData()) != kIoOk) {
    Fail(file, code);
  }
  // The record goes once the collection is as it was on the disk, and its removal is there
  // before the line says so.
  if (recordFile.active() &&
      ((code = recordFile.Remove()) != kIoOk || (code = SyncFolderOf(recordName)) != kIoOk)) {
    Fail(file, code);
  }
  if ((code = file.Close()) != kIoOk) CheckIO(kSiteTakeBack, code);
  if (drop.inLog) {
    LoggedDrop undo = drop.logged;
    undo.utc = UtcNow();
    LogDrop(name, undo, true);
  }
  console.Write(" The drop was taken out again; ", NameText(shown), " is as it was.");
}

}  // namespace amassor
