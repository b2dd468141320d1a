// The destination of an append, opened and locked: both files opened before the question (and
// what needs no lock refused), the destination opened again and locked after the answer with a
// dead run's append undone, and every end before the append began (the files closed, a
// collection this run created removed again).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "drop/undo_record.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/io_result.h"
#include "run/run_state.h"

namespace amassor {

// CheckIO sites of the drop run.
inline constexpr std::int16_t kSiteOpenDestination = 345;    // opening the existing destination
inline constexpr std::int16_t kSiteCreateDestination = 346;  // creating the destination
inline constexpr std::int16_t kSiteWriteDestination = 347;   // writing the appended lines
inline constexpr std::int16_t kSiteCloseDestination = 348;   // closing the destination
inline constexpr std::int16_t kSiteReadDropped = 349;        // reading the dropped file
inline constexpr std::int16_t kSiteUndoRecord = 350;         // removing the append's undo record

inline constexpr const char* kSelfCopyMessage = "Cannot copy file to itself";

// The opening of one append's files, the base of Appender: both files opened before the
// question, the destination opened again and locked after the answer, and the refusals on the
// way. Appender goes on from the open files, so the state of the open is shared with it here.
// Every step that fails ends the program (CheckIO, FatalError) with the destination as it was;
// the files are closed before any fatal box shows.
class DestinationOpener {
 public:
  // `destination` is the resolved name (as InProgramFolder gives it).
  DestinationOpener(Console& console, Clock& clock, const RunState& state, std::string_view dropped,
                    std::string_view destination);

  // Opens the dropped file ("Could not open dropped file") and the destination, its name walked
  // from a folder with every link judged (see WalkName): an existing regular file is opened
  // (site 345), an absent one created exclusively (site 346); anything else is refused with the
  // access-denied code, and so is a link that another user planted in a shared sticky folder,
  // anywhere on the path, and another user's file there (site 345). The same file as the dropped
  // one (by name or by identity) is the fatal "Cannot copy file to itself"; the settings file
  // is refused at the open's site with code 5. Holds neither the lock nor the destination open
  // afterwards: a question may follow.
  void Open();

  // After the user's answer (at once under bypass): opens the destination again (with the
  // refusals of Open), takes its lock, waiting on one line " Waiting for another drop to
  // finish appending to <name>... " while another run holds it; opens the name again when it
  // no longer names the file locked; and undoes a dead run's append that its record shows (one
  // line says so, and one line says when the record did not fit the file, which is left as it
  // is). What has the record's name but is no record of this user's leaves the run without one.
  // `lineOpen`: the cursor stands at the end of a line that a notice must end first.
  void Lock(bool lineOpen);

 protected:
  // Before the append began: a file this run created goes again, then CheckIO(site_, code)
  // ends the program (code is never kIoOk).
  void Refuse(IoResult code);
  // Before the lock: the collection this run created at Open, still empty and still the file it
  // made, is erased (a refusal leaves nothing behind).
  void RemoveCreated();
  // Closes both files, then ends the program through CheckIO(site, code) when code fails.
  void CloseAndCheck(std::int16_t site, IoResult code);

  Console& console_;
  const RunState& state_;
  std::string dropped_;
  std::string name_;
  File source_;
  File destination_;
  std::int16_t site_ = kSiteOpenDestination;  // where a failure of the open is reported
  bool created_ = false;                      // this run made the file (empty until the append)
  bool locked_ = false;
  UndoRecord kept_;                 // what puts the destination back; written as the undo record
  std::string recordName_;          // empty: the run goes on without a record
  HashKey key_{};                   // the user's secret the record is checked under
  std::uint64_t openedLength_ = 0;  // the collection's length before the question
  std::uint64_t openedKey_ = 0;     // its CollectionKey then

 private:
  // Opens the destination by its name once; kIoFileNotFound when it went since the test.
  IoResult OpenDestination();
  // Before the box of an open that failed (code): where the system's open itself failed for a
  // cause the user can mend, a line says so after a line end (another program holds the file,
  // it is marked read-only, the program's own folder takes no new file); a folder that is gone
  // ends the program with its terminating error. Refusals of our own keep the bare box.
  void ExplainOpenFailure(IoResult code);
  // The refusals of an open destination that need no lock (the same file, the settings file).
  void RefuseWithoutLock();

  Clock& clock_;
  WalkedName where_;               // the walk the destination was last opened by
  bool systemOpenFailed_ = false;  // the last OpenDestination's code is the system's
  bool createdAtOpen_ = false;     // it made the file it opened before the question
  FileIdentity openedIdentity_;    // the file opened before the question
};

}  // namespace amassor
