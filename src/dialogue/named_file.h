// The checks a run makes once it holds a destination's lock: the name may have been erased or
// replaced while the run waited, so the open file is compared with what the name names now.
#pragma once

#include <string_view>

#include "platform/files.h"

namespace amassor {

// kIoOk when the name still names the open file; kIoFileNotFound when it was erased or names
// another file now; another code when the name or the file could not be looked at.
IoResult CheckStillNamed(std::string_view name, File& file);

// Erases the name only while it still names the open file and that file is empty: what a run
// created and must not leave behind. The entry is erased in the folder the walk of the name
// reached (a link the name ends in is followed, as the file was opened). True when erased.
bool EraseIfStillOursAndEmpty(std::string_view name, File& file);

}  // namespace amassor
