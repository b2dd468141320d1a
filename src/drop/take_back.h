// Taking a drop back out of the collection, from the options menu after it: the collection is
// cut back to where the drop began (the end mark it cut put back) only while it is exactly as
// the drop left it.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "drop/drop_log.h"
#include "drop/undo_record.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace amassor {

// What a drop appended, as its take-back needs it.
struct AppendedDrop {
  std::string collection;        // the resolved name; empty: nothing was appended
  EndBeforeAppend before;        // the collection's identity, length and end mark before the drop
  FileOrigin origin;             // what told the file from a later one of its name then
  std::uint64_t length = 0;      // the collection's length once the drop was done
  std::uint64_t writtenSum = 0;  // the appended bytes as written (UndoRecordFile::WrittenSum)
  LoggedDrop logged;             // the drop's line in the collection's log
  bool inLog = false;            // that line was written (a take-back then adds its own)
};

// The options menu's line for taking the drop back: " > u - undo this drop (take it out of
// <collection> again)", the collection by its file name, as the summary names it.
std::string TakeBackOffer(const AppendedDrop& drop);

// Takes the drop back out under the destination's lock (the wait for another run shown as a
// drop shows it), when the collection is the same file, of the same length, and its bytes from
// where the drop began read back as they were written: " The drop was taken out again;
// <collection> is as it was." Otherwise " <collection> has changed since this drop; nothing was
// taken out." and nothing is changed. Both after a line end, the cursor left at the end of the
// line. The undo record is written before the cut, as for an append: a run killed during the
// take-back leaves the collection as the drop left it or as it was before it, and the next run
// finishes what the record shows. A failed read or write of the collection ends the program
// (CheckIO, kSiteTakeBack), the record kept where the cut had begun. A take-back is logged.
void TakeBackDrop(Console& console, Clock& clock, const AppendedDrop& drop);

// The CheckIO site of a take-back's file operations.
inline constexpr std::int16_t kSiteTakeBack = 351;

}  // namespace amassor
