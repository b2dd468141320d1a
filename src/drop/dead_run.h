// What a run does first once it holds the destination's lock: an undo record left beside the
// destination by a run that died in the middle of its change is acted on.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/files.h"
#include "platform/hashing.h"

namespace amassor {

// Acts on a dead run's record beside `destination` (named `name`): its change is taken out, or
// the file left as it is where it changed since; what was done is said in one line (after a
// line end when `lineEndFirst`). Gives the name for this run's own record, empty where the run
// goes on without one (no lock held, no secret, or what has the name is not this user's);
// `key` gets the user's secret. `stuck`: a record is there that cannot be acted on or removed
// (the caller refuses to go on).
std::string TakeOverFromDeadRun(Console& console, std::string_view name, File& destination,
                                bool locked, bool lineEndFirst, HashKey& key, bool& stuck);

}  // namespace amassor
