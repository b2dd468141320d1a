// The append of one dropped file to the destination, all or nothing, in the steps a drop makes:
// open both files (and refuse what needs no lock to refuse) before the question; after the
// answer take the destination's lock, make sure the name still names the file, and undo a dead
// run's append (those three, DestinationOpener's); begin (the end mark's cut, the undo record);
// copy; commit (the name checked again, the record removed, the file closed), or roll back to
// the bytes of before.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/short_string.h"
#include "console/console.h"
#include "content/dropped_content.h"
#include "copy/copy_lines.h"
#include "drop/destination_opener.h"
#include "drop/drop_log.h"
#include "drop/drop_log_entry.h"
#include "drop/take_back.h"
#include "drop/undo_record.h"
#include "platform/clock.h"
#include "run/run_state.h"

namespace amassor {

// One append. Every step that fails ends the program (CheckIO, FatalError, or the ProgramEnd
// of Ctrl+C or a closed window) with the destination as it was before the append, and says so
// on the console once the append had begun. The files are closed before any fatal box shows.
class Appender : public DestinationOpener {
 public:
  // `destination` is the resolved name (as InProgramFolder gives it).
  Appender(Console& console, Clock& clock, const RunState& state, std::string_view dropped,
           std::string_view destination);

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

  // After Lock: cuts the end-of-file mark and what follows it, after writing the undo record
  // that puts it back. A failure ends the program (site of the open).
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
  // Puts the destination back; when that worked, takes away the record and a file this run
  // created. False when it could not be put back (the record then stays for the next run).
  bool RollBack();

  UndoRecordFile record_;  // the record, while it is written and not yet removed
  std::uint64_t appendedLength_ = 0;
  std::uint64_t writtenSum_ = 0;  // the writes' checksums, where no record combines them
  AppendedDrop appended_;         // set by Commit
  // The dropped file's size when the append began: the copy reads no further.
  std::uint64_t sourceSize_ = kNoReadLimit;
  std::unique_ptr<DroppedContent> content_;  // set by Examine
  DropLogEntry logEntry_;                    // what the collection's log holds of this drop
};

}  // namespace amassor
