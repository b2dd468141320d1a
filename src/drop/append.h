// The append of one dropped file to the destination, all or nothing, in the steps a drop makes:
// open both files (and refuse what needs no lock to refuse) before the question; after the
// answer take the destination's lock, make sure the name still names the file, and undo a dead
// run's append; begin (the end mark's cut, the undo record); copy; commit (the name checked
// again, the record removed, the file closed), or roll back to the bytes of before.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/short_string.h"
#include "console/console.h"
#include "content/dropped_content.h"
#include "copy/copy_lines.h"
#include "drop/drop_log.h"
#include "drop/take_back.h"
#include "drop/undo_record.h"
#include "platform/clock.h"
#include "platform/files.h"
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

// One append. Every step that fails ends the program (CheckIO, FatalError, or the ProgramEnd
// of Ctrl+C or a closed window) with the destination as it was before the append, and says so
// on the console once the append had begun. The files are closed before any fatal box shows.
class Appender {
 public:
  // `destination` is the resolved name (as InProgramFolder gives it).
  Appender(Console& console, Clock& clock, const RunState& state, std::string_view dropped,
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

  // After Open: what the dropped file holds, from its first bytes (an archive: its index too).
  // An archive that cannot be appended ends the program with its terminating error, a read
  // fault at site 349, both files closed first (a collection this run created removed again).
  // `progress` gets its checks while an archive's members that do not go in are read past.
  DroppedContent::Verdict Examine(CopyProgress& progress);
  const DroppedContent& content() const { return *content_; }
  // Ends the program with a terminating error before the append began, both files closed and
  // a collection this run created removed again.
  [[noreturn]] void RefuseContent(const ShortString<255>& message);

  // After Examine: the newest drop of the collection's log whose fingerprint is the dropped
  // file's, or nullptr (none, no usable log, or the file could not be read for it).
  const LoggedDrop* EarlierDrop();
  // Whether the dropped file's bytes, all of them, hash as the earlier drop's did.
  bool SameWholeFile(const LoggedDrop& earlier);
  // Closes both files before the append began (the drop ends without appending).
  void CloseUnchanged();

  // After the user's answer (at once under bypass): opens the destination again (with the
  // refusals of Open), takes its lock, waiting on one line " Waiting for another drop to
  // finish appending to <name>... " while another run holds it; opens the name again when it
  // no longer names the file locked; and undoes a dead run's append that its record shows (one
  // line says so, and one line says when the record did not fit the file, which is left as it
  // is). What has the record's name but is no record of this user's leaves the run without one.
  // `lineOpen`: the cursor stands at the end of a line that a notice must end first.
  void Lock(bool lineOpen);

  // Cuts the end-of-file mark and what follows it, after writing the undo record that puts it
  // back. A failure ends the program (site of the open).
  void Begin();

  // Copies the dropped file after one separator line; the counts start at one line. The undo
  // record is brought up to date before each write. A failed read (349) or write (347, the
  // record's update included), Ctrl+C or a closed window roll the append back and end the
  // program.
  CopyCounts Copy(CopyProgress& progress);

  // Keeps the append: checks that the name still names the file (else rolls back and ends
  // with a terminating error), removes the record (350), adds the drop's line to the
  // collection's log, closes both files (348).
  void Commit(const CopyCounts& counts);
  // After Commit: what the drop appended, for taking it back.
  const AppendedDrop& appended() const { return appended_; }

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
  // Before the append began: a file this run created goes again, then CheckIO(site_, code)
  // ends the program (code is never kIoOk).
  void Refuse(IoResult code);
  // Before the lock: the collection this run created at Open, still empty and still the file it
  // made, is erased (a refusal leaves nothing behind).
  void RemoveCreated();
  // Puts the destination back; when that worked, takes away the record and a file this run
  // created. False when it could not be put back (the record then stays for the next run).
  bool RollBack();
  // Closes both files, then ends the program through CheckIO(site, code) when code fails.
  void CloseAndCheck(std::int16_t site, IoResult code);

  Console& console_;
  Clock& clock_;
  const RunState& state_;
  std::string dropped_;
  std::string name_;
  WalkedName where_;  // the walk the destination was last opened by
  File source_;
  File destination_;
  std::int16_t site_ = kSiteOpenDestination;  // where a failure of the open is reported
  bool created_ = false;                      // this run made the file (empty until the append)
  bool systemOpenFailed_ = false;             // the last OpenDestination's code is the system's
  bool createdAtOpen_ = false;                // it made the file it opened before the question
  FileIdentity openedIdentity_;               // the file opened before the question
  bool locked_ = false;
  UndoRecord kept_;         // what puts the destination back; written as the undo record
  std::string recordName_;  // empty: the run goes on without a record
  UndoRecordFile record_;   // the record, while it is written and not yet removed
  HashKey key_{};           // the user's secret the record is checked under
  std::uint64_t appendedLength_ = 0;
  std::uint64_t writtenSum_ = 0;  // the writes' checksums, where no record combines them
  AppendedDrop appended_;         // set by Commit
  // The dropped file's size when the append began: the copy reads no further.
  std::uint64_t sourceSize_ = kNoReadLimit;
  std::unique_ptr<DroppedContent> content_;  // set by Examine
  std::uint64_t openedLength_ = 0;           // the collection's length before the question
  std::uint64_t openedKey_ = 0;              // its CollectionKey then
  DropLogContents log_;                      // the collection's log, read by EarlierDrop
  bool hashed_ = false;            // the dropped file's hashes for its log line are taken:
  DropFingerprint fingerprint_;    // its fingerprint
  std::uint64_t contentHash_ = 0;  // the hash of all its bytes
};

}  // namespace amassor
