// The lock that every run holds while it appends to, erases or trial-creates a destination,
// and the checks a run makes once it holds it: the name may have been erased or replaced while
// the run waited, so the open file is compared with what the name names now.
#pragma once

#include <string_view>

#include "common/short_string.h"
#include "console/console.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace amassor {

// Takes the destination's exclusive lock, waiting (and saying so on one console line) while
// another run holds it; Ctrl+C or a closed window still end the program while it waits.
// False where the file system has no locks: the run then goes on without one.
bool LockDestination(Console& console, Clock& clock, File& destination,
                     const ShortString<127>& name);

// kIoOk when the name still names the open file; kIoFileNotFound when it was erased or names
// another file now; another code when the name or the file could not be looked at.
IoResult CheckStillNamed(std::string_view name, File& file);

// Erases the name only while it still names the open file and that file is empty: what a run
// created and must not leave behind. True when erased.
bool EraseIfStillOursAndEmpty(std::string_view name, File& file);

}  // namespace amassor
