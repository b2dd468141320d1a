// File checks: whether an ordinary file of a name exists, and whether a name can serve as the
// destination.
#pragma once

#include <string_view>

#include "console/console.h"
#include "platform/io_result.h"

namespace amassor {

// Ends the program with the fatal error "***bad file name" for an empty name or one starting
// with a blank or an asterisk; returns otherwise.
void RefuseBadName(Console& console, std::string_view name);

// True when an ordinary file matches the whole name ('*' and '?' act as patterns); never for a
// directory. An empty name, or one starting with a blank or an asterisk, ends the program with
// the fatal error "***bad file name".
bool FileExists(Console& console, std::string_view name);

// True when a file of that name exists (exists := true) or a new one can be created and erased
// again (exists := false). A name whose last component holds '*' or '?' is never usable (in a
// folder part they are ordinary characters). Leaves no file behind. `trialCode`, when given,
// gets the code of the trial file's creation (kIoOk when none was tried or it was made).
bool FileNameUsable(Console& console, std::string_view name, bool& exists,
                    IoResult* trialCode = nullptr);

}  // namespace amassor
