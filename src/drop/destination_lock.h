// The destination's lock as a drop and the set-up's erase take it: after the user's answer,
// never held across a question, the wait for another run shown on one line.
#pragma once

#include <string_view>

#include "console/console.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace amassor {

// How often a run opens the destination again when the name no longer names the file it
// locked (another run erased or created it meanwhile) before it gives up.
inline constexpr int kOpenAttempts = 16;

// Takes the destination's exclusive lock. While another run holds it, the wait is shown as one
// line " Waiting for another drop to finish appending to <name>... " (after a line end when
// `lineEndFirst`), and `waited` is set; Ctrl+C or a closed window still end the program then.
// False where the file system has no locks: the run then goes on without one.
bool LockDestination(Console& console, Clock& clock, File& destination, std::string_view name,
                     bool lineEndFirst, bool& waited);

}  // namespace amassor
