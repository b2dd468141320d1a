// The drop run: appends the dropped file, line by line, to the destination.
#pragma once

#include "common/short_string.h"
#include "console/console.h"
#include "run/run_state.h"
#include "settings/run_rec.h"

namespace amassor {

// Refuses to work before set-up was done (ends the program after its notice); otherwise
// appends the dropped file. Returns only when the file has been appended.
void DropRun(Console& console, RunState& state, RunRec& record);

// Appends the dropped file to the destination, setting linesAppended and gamesAppended.
void AppendDroppedFile(Console& console, RunState& state, RunRec& record);

// The one-line summary: " N games appended to <file name>" or " N lines appended to ...".
void ReportAppended(Console& console, const RunState& state, const ShortString<127>& destination);

}  // namespace amassor
