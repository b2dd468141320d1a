// The set-up's erase of a collection it overwrites, made as a drop's append would meet it:
// under the destination's lock, its undo record with it.
#pragma once

#include <string_view>

#include "console/console.h"
#include "platform/clock.h"
#include "platform/io_result.h"

namespace amassor {

// Erases the destination for an overwrite, as a run that appends would see it: it waits (with
// the same one-line notice, after a line end) while a drop holds the destination's lock, and
// erases only the file it locked, with any undo record of it. The code of the erase (2 or 3:
// nothing there).
IoResult EraseDestination(Console& console, Clock& clock, std::string_view name);

}  // namespace amassor
