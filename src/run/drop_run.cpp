// The drop run: the set-up guard, the checks that the dropped file is not the destination,
// opening and locking both files, the confirmation, the copy (run/copy_lines.h) and the summary.
// An append is all or nothing: whatever ends the copy early (a failed read, write or close,
// Ctrl+C, a closed window) puts the destination back to the bytes it held before.
#include "run/drop_run.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "console/program_end.h"
#include "dialogue/destination_lock.h"
#include "dialogue/file_checks.h"
#include "dialogue/prompts.h"
#include "dialogue/short_strings.h"
#include "fatal/fatal_error.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "run/copy_lines.h"
#include "run/paths.h"
#include "run/undo_record.h"

namespace amassor {

namespace {

// What the destination held before the run changed it, to put it back when the append fails.
struct DestinationBackup {
  std::uint64_t keptLength = 0;  // its length after the end-of-file mark and what follows went
  unsigned char cut[128] = {};   // the bytes the cut removed (at most the last 128)
  std::size_t cutLength = 0;
  FileIdentity identity;
};

// How often a run opens the destination again when the name no longer names the file it
// locked (another run erased or created it meanwhile) before it gives up.
constexpr int kOpenAttempts = 16;

// Puts the destination back to the bytes it held before the run. False when that failed.
bool RestoreDestination(File& destination, const DestinationBackup& backup) {
  bool restored = destination.Truncate(backup.keptLength) == kIoOk;
  if (backup.cutLength > 0) {
    restored = destination.WriteAt(backup.keptLength, backup.cut, backup.cutLength) == kIoOk &&
               restored;
  }
  return restored;
}

// Tells, before the end that follows, how an append that failed or was stopped left the
// destination, given whether putting it back worked: one line, so that the user knows whether
// the collection is whole.
void ReportUndo(Console& console, const ShortString<127>& name, bool restored) {
  // A closed window (a close signal) is raised again at the end of every write statement: the
  // message still follows its line end, and the end already under way goes on after it.
  try {
    console.WriteLn();
  } catch (const ProgramEnd&) {
  }
  if (restored) {
    console.Write(" Nothing was appended: ", OutsideText(name), " is as it was.");
  } else {
    console.Write(" The append to ", OutsideText(name),
                  " could not be undone; it may end with part of the dropped file.");
  }
}

// Finds the end-of-file mark: the first 0x1A among the destination's last 128 bytes, keeping
// what the cut will remove.
IoResult FindEndMark(File& destination, DestinationBackup& backup) {
  std::uint64_t length = 0;
  IoResult code = destination.SeekEnd(length);
  if (code != kIoOk) return code;
  const std::size_t tailLength = static_cast<std::size_t>(std::min<std::uint64_t>(length, 128));
  unsigned char tail[128];
  std::size_t got = 0;
  code = destination.ReadAt(length - tailLength, tail, tailLength, got);
  if (code != kIoOk) return code;
  backup.keptLength = length;
  const void* mark = std::memchr(tail, 0x1A, got);
  if (mark == nullptr) return kIoOk;
  const auto at = static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - tail);
  backup.cutLength = got - at;
  std::memcpy(backup.cut, tail + at, backup.cutLength);
  backup.keptLength = length - tailLength + at;
  return kIoOk;
}

// A failed close has released the handle all the same: the destination is opened again and
// put back, but only while it is still this run's file with exactly this run's append in it.
// False when it could not be put back.
bool RestoreAfterFailedClose(std::string_view name, const DestinationBackup& backup,
                             std::uint64_t appendedLength) {
  File again;
  if (File::OpenReadWrite(name, again) != kIoOk) return false;
  (void)again.Lock();  // waits while another run holds it; without locks it goes on
  FileIdentity identity;
  std::uint64_t length = 0;
  bool restored = again.Identity(identity) == kIoOk && identity == backup.identity &&
                  again.SeekEnd(length) == kIoOk && length == appendedLength &&
                  RestoreDestination(again, backup);
  restored = again.Close() == kIoOk && restored;
  return restored;
}

// The open destination, locked where the file system has locks.
struct OpenDestination {
  File file;
  std::int16_t site = kSiteOpenDestination;  // where a failure of the open is reported
  bool created = false;  // this run made the file (it is empty until the append)
  bool locked = false;
};

// Opens the destination (appending to an existing regular file, or creating it exclusively)
// and takes its lock. Once it holds the lock it checks that the name still names the file it
// opened: a run that erased the file, or created it, meanwhile, makes it start again from the
// existence test. Anything but a regular file is refused with the access-denied code.
void OpenAndLockDestination(Console& console, Clock& clock, const ShortString<127>& name,
                            OpenDestination& out) {
  IoResult code = kIoSharingViolation;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    File file;
    out.created = false;
    if (FileExists(console, name)) {
      out.site = kSiteOpenDestination;
      code = File::OpenReadWriteRegular(name.view(), file);
    } else {
      out.site = kSiteCreateDestination;
      code = File::CreateNewReadWrite(name.view(), file);
      out.created = code == kIoOk;
      // The name is there after all: a file that appeared since the test, or something that
      // is not a regular file (refused by this open).
      if (code == kIoFileExists) code = File::OpenReadWriteRegular(name.view(), file);
    }
    if (code == kIoFileNotFound) continue;  // erased since the test
    CheckIO(out.site, code);
    out.locked = LockDestination(console, clock, file, name);
    code = CheckStillNamed(name.view(), file);
    if (code == kIoOk) {
      out.file = std::move(file);
      return;
    }
    if (code != kIoFileNotFound) break;
    code = kIoSharingViolation;
  }
  CheckIO(out.site, code);
}

// The console's output is shown at most this often during the copy: a dot per thousand lines
// flushed at once would cost a write for every dot.
constexpr std::int64_t kDotShowMillis = 50;

// Shows one dot per thousand lines; the dots reach the window at most every kDotShowMillis
// (and at the copy's end). A pending Ctrl+C, closed window or termination signal ends the
// program at once, at the next dot or input check (the caller puts the destination back first).
class DotProgress final : public CopyProgress {
 public:
  DotProgress(Console& console, Clock& clock)
      : console_(console), clock_(clock), shownAt_(clock.Milliseconds()) {}
  void Thousand() override {
    console_.WriteHeld(".");
    held_ = true;
    ShowWhenDue();
  }
  void Check() override {
    console_.HandlePendingEvents();
    ShowWhenDue();
  }

 private:
  void ShowWhenDue() {
    if (!held_) return;
    const std::int64_t now = clock_.Milliseconds();
    if (now - shownAt_ < kDotShowMillis) return;
    console_.Flush();
    shownAt_ = now;
    held_ = false;
  }

  Console& console_;
  Clock& clock_;
  std::int64_t shownAt_;
  bool held_ = false;
};

template <typename Int>
Int Saturated(std::uint64_t value) {
  return static_cast<Int>(std::min<std::uint64_t>(value, std::numeric_limits<Int>::max()));
}

bool SameName(const ShortString<127>& a, const ShortString<127>& b) {
  if (kFileNamesIgnoreCase) return CompareNoCase(a, b) == 0;
  return a.view() == b.view();
}

}  // namespace

void DropRun(Console& console, RunState& state, RunRec& record, Clock& clock) {
  if (record.setupDone == 0) {
    console.WriteLn();
    console.WriteLn(" Before you can begin drag/drop operations, you must run this program");
    console.WriteLn(" once as a stand-alone to set a destination file.");
    console.WriteLn();
    console.Write(" Press Enter to exit... ");
    console.Flush();
    console.SkipLine();
    Quit(console);
  }
  AppendDroppedFile(console, state, record, clock);
}

void AppendDroppedFile(Console& console, RunState& state, RunRec& record, Clock& clock) {
  const ShortString<127> dropped = state.droppedName;
  const ShortString<127> destinationName = InProgramFolder(console, state, record.destination);
  if (SameName(dropped, destinationName)) FatalError(console, kSelfCopyMessage);

  File source;
  if (File::OpenReadRegular(dropped.view(), source) != kIoOk) {
    FatalError(console, "Could not open dropped file");
  }

  OpenDestination opened;
  OpenAndLockDestination(console, clock, destinationName, opened);
  File& destination = opened.file;
  const std::int16_t openSite = opened.site;

  // The same file under another name (a link, a relative path) would read its own output.
  DestinationBackup backup;
  FileIdentity sourceIdentity;
  if (source.Identity(sourceIdentity) == kIoOk &&
      destination.Identity(backup.identity) == kIoOk && sourceIdentity == backup.identity) {
    (void)destination.Close();
    (void)source.Close();
    FatalError(console, kSelfCopyMessage);
  }

  // A record left beside the file means its last writer died in the middle of its append
  // (the writer held the lock until it removed the record): that append is taken out first.
  // Without a lock there is no telling whose a record is, and none is used.
  const std::string recordName =
      opened.locked ? UndoRecordName(destination, backup.identity) : std::string();
  // A failure before the append began: a file this run created goes again.
  const auto refuse = [&](IoResult code) {
    if (opened.created && opened.locked) {
      (void)EraseIfStillOursAndEmpty(destinationName.view(), destination);
    }
    (void)destination.Close();
    (void)source.Close();
    CheckIO(openSite, code);
  };
  // The settings file is no collection: the next run would find it damaged and replace it.
  if (NamesTheSettingsFile(state, destinationName)) refuse(kIoAccessDenied);
  if (!recordName.empty()) {
    // A record left there would cut off this run's append at the next run.
    const Recovery recovery = RecoverFromUndoRecord(recordName, destination);
    if (recovery == Recovery::stuck) refuse(kIoAccessDenied);
    if (recovery == Recovery::undone) {
      console.WriteLn();
      console.WriteLn(" The last drop into ", OutsideText(destinationName),
                      " was cut short; it has been undone.");
    }
  }

  state.linesAppended = 1;
  state.gamesAppended = 0;

  console.WriteLn();
  console.WriteLn(" Amassor is copying,");
  console.WriteLn();
  console.Write(" ", OutsideText(dropped), " to ", OutsideText(destinationName));
  console.Flush();

  if (record.bypassPrompts == 0) {
    console.WriteLn();
    console.WriteLn();
    console.Write(" Is this correct? y/n > ");
    console.Flush();
    if (!AskYes(console)) {
      console.WriteLn();
      console.Write(" Return to stand-alone run and make corrections. The program will exit... ");
      console.Flush();
      console.SkipLine();
      Quit(console);
    }
    console.WriteLn();
  }

  // Only now that the append goes ahead: a declined run leaves the destination as it was,
  // its end mark included. The undo record is written before the first change.
  const IoResult found = FindEndMark(destination, backup);
  if (found != kIoOk) refuse(found);
  bool haveRecord = false;
  if (!recordName.empty()) {
    UndoRecord undo;
    undo.identity = backup.identity;
    undo.keptLength = backup.keptLength;
    std::memcpy(undo.cut, backup.cut, sizeof undo.cut);
    undo.cutLength = backup.cutLength;
    std::uint64_t sourceSize = 0;
    // Every byte read becomes at most two (a lone line end becomes CR LF), after the
    // separator and before a last line end of its own.
    if (source.Size(sourceSize) == kIoOk && ChecksumKeptEnd(destination, undo) == kIoOk) {
      undo.appendLimit = 2 * sourceSize + 4;
      haveRecord = WriteUndoRecord(recordName, undo);
    }
  }
  // Puts the destination back after a failure and, when that worked, takes away the record
  // and a file this run created; false when it could not be put back (the record then stays,
  // so the next run tries again).
  const auto undoAppend = [&]() -> bool {
    if (!RestoreDestination(destination, backup)) return false;
    if (haveRecord && EraseFile(recordName) == kIoOk) haveRecord = false;
    if (!haveRecord && opened.created && opened.locked) {
      (void)EraseIfStillOursAndEmpty(destinationName.view(), destination);
    }
    return true;
  };
  if (backup.cutLength > 0) {
    IoResult cutCode = destination.Truncate(backup.keptLength);
    std::uint64_t end = 0;
    if (cutCode == kIoOk) cutCode = destination.SeekEnd(end);
    if (cutCode != kIoOk) {
      ReportUndo(console, destinationName, undoAppend());
      CheckIO(openSite, cutCode);
    }
  }

  // The separator line goes out with the copy, so a declined run never writes it.
  CopyCounts counts;
  counts.lines = 1;
  DotProgress dots(console, clock);
  CopyFailure failure;
  std::uint64_t appendedLength = 0;
  try {
    failure = CopyLines(source, destination, "\r\n", counts, dots);
    if (!failure.failed()) {
      // Ctrl+C or a closed window since the last dot is acted on before the append is kept.
      console.Flush();
      failure.writeCode = destination.SeekEnd(appendedLength);
    }
  } catch (const ProgramEnd&) {
    const bool restored = undoAppend();
    try {
      ReportUndo(console, destinationName, restored);
    } catch (const ProgramEnd&) {
      // The window closed meanwhile: the end already under way stays the end.
    }
    throw;
  }
  if (failure.failed()) {
    ReportUndo(console, destinationName, undoAppend());
    (void)destination.Close();
    (void)source.Close();
    if (failure.writeCode != kIoOk) CheckIO(kSiteWriteDestination, failure.writeCode);
    CheckIO(kSiteReadDropped, failure.readCode);
  }

  // Something that takes no lock may have erased or moved the file meanwhile: the append then
  // went to a file that the name no longer names, and is not reported as done.
  const IoResult named = CheckStillNamed(destinationName.view(), destination);
  if (named != kIoOk) {
    // The name no longer shows the file: only an undo that failed is worth a line of its own.
    if (!undoAppend()) ReportUndo(console, destinationName, false);
    (void)destination.Close();
    (void)source.Close();
    CheckIO(kSiteCloseDestination, named == kIoFileNotFound ? kIoOk : named);
    FatalError(console, ShortString<255>(OutsideTextShown(destinationName.view()) +
                                         " was moved or deleted during the drop; nothing was "
                                         "appended to it"));
  }
  // The record goes after the last byte and before the close, which gives the lock away. A
  // record that stayed would undo this append at the next run: the run undoes it itself then.
  if (haveRecord) {
    const IoResult erased = EraseFile(recordName);
    if (erased != kIoOk) {
      ReportUndo(console, destinationName, RestoreDestination(destination, backup));
      (void)destination.Close();
      (void)source.Close();
      CheckIO(kSiteUndoRecord, erased);
    }
  }

  (void)source.Close();  // read only: nothing can be lost when this fails
  const IoResult closed = destination.Close();
  if (closed != kIoOk) {
    ReportUndo(console, destinationName,
               RestoreAfterFailedClose(destinationName.view(), backup, appendedLength));
    CheckIO(kSiteCloseDestination, closed);
  }

  state.linesAppended = Saturated<std::int32_t>(counts.lines);
  state.gamesAppended = Saturated<std::uint32_t>(counts.games);
  console.WriteLn();
}

IoResult EraseDestination(Console& console, Clock& clock, const ShortString<127>& name) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    File file;
    // Opened for its lock only. What is not a regular file (or not there) takes no append, so
    // there is nothing to wait for: the plain erase gives its code.
    if (File::OpenReadRegular(name.view(), file) != kIoOk) return EraseFile(name.view());
    const bool locked = LockDestination(console, clock, file, name);
    const IoResult named = CheckStillNamed(name.view(), file);
    if (named == kIoFileNotFound) continue;
    if (named != kIoOk) return named;
    FileIdentity identity;
    if (locked && file.Identity(identity) == kIoOk) {
      const std::string recordName = UndoRecordName(file, identity);
      if (!recordName.empty()) (void)EraseFile(recordName);
    }
    const IoResult erased = EraseFile(name.view());
    (void)file.Close();
    return erased;
  }
  return kIoSharingViolation;
}

void ReportAppended(Console& console, const RunState& state,
                    const ShortString<127>& destination) {
  if (state.gamesAppended > 0) {
    console.WriteLn(" ", state.gamesAppended, " games appended to ",
                    OutsideText(FileNameOf(destination)));
  } else {
    console.WriteLn(" ", state.linesAppended, " lines appended to ",
                    OutsideText(FileNameOf(destination)));
  }
}

}  // namespace amassor
