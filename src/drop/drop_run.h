// The drop run: the dialogue around the append of the dropped file to the destination.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/short_string.h"
#include "console/console.h"
#include "platform/clock.h"
#include "drop/append.h"
#include "drop/take_back.h"
#include "run/run_state.h"
#include "settings/run_rec.h"

namespace amassor {

// Refuses to work before set-up was done (ends the program after its notice); otherwise
// appends the dropped file. Returns only when the file has been appended, with what the options
// menu needs to take it back. The clock paces the wait for a destination that another run is
// appending to.
AppendedDrop DropRun(Console& console, RunState& state, RunRec& record, Clock& clock);

// Appends the dropped file to the destination, setting linesAppended and gamesAppended. All or
// nothing: a failed read (site 349), write (347) or close (348), Ctrl+C or a closed window put
// the destination back to its earlier bytes before the program ends. A declined run (no, q)
// leaves the destination untouched.
AppendedDrop AppendDroppedFile(Console& console, RunState& state, RunRec& record, Clock& clock);

// The one-line summary: " N games appended to <file name>" or " N lines appended to ...".
void ReportAppended(Console& console, const RunState& state, std::string_view destination);

}  // namespace amassor
