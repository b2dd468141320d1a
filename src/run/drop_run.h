// The drop run: appends the dropped file, line by line, to the destination.
#pragma once

#include <cstdint>

#include "common/short_string.h"
#include "console/console.h"
#include "platform/clock.h"
#include "platform/io_result.h"
#include "run/run_state.h"
#include "settings/run_rec.h"

namespace amassor {

// CheckIO sites of the drop run.
inline constexpr std::int16_t kSiteOpenDestination = 345;    // opening the existing destination
inline constexpr std::int16_t kSiteCreateDestination = 346;  // creating the destination
inline constexpr std::int16_t kSiteWriteDestination = 347;   // writing the appended lines
inline constexpr std::int16_t kSiteCloseDestination = 348;   // closing the destination
inline constexpr std::int16_t kSiteReadDropped = 349;        // reading the dropped file
inline constexpr std::int16_t kSiteUndoRecord = 350;         // removing the append's undo record

inline constexpr const char* kSelfCopyMessage = "Cannot copy file to itself";

// Refuses to work before set-up was done (ends the program after its notice); otherwise
// appends the dropped file. Returns only when the file has been appended. The clock paces the
// wait for a destination that another run is appending to.
void DropRun(Console& console, RunState& state, RunRec& record, Clock& clock);

// Appends the dropped file to the destination, setting linesAppended and gamesAppended. All or
// nothing: a failed read (site 349), write (347) or close (348), Ctrl+C or a closed window put
// the destination back to its earlier bytes before the program ends. A declined run (no, q)
// leaves the destination untouched.
void AppendDroppedFile(Console& console, RunState& state, RunRec& record, Clock& clock);

// Erases the destination for an overwrite, as a run that appends would see it: it waits (with
// the same one-line notice) while a drop holds the destination's lock, and erases only the
// file it locked, with any undo record of it. The code of the erase (2 or 3: nothing there).
IoResult EraseDestination(Console& console, Clock& clock, const ShortString<127>& name);

// The one-line summary: " N games appended to <file name>" or " N lines appended to ...".
void ReportAppended(Console& console, const RunState& state, const ShortString<127>& destination);

}  // namespace amassor
