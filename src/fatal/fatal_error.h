// Giving up: FatalError reports on the console and waits for Enter; CheckIO reports a failed
// file operation, with its site number and result code, in the fatal box.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/short_string.h"
#include "console/console.h"
#include "platform/io_result.h"

namespace amassor {

// "Terminating Error: " and the message, then "Press Enter to Halt..."; an empty answer ends
// the program with exit code 0 (the window stays, inactive), any other shows the fatal box.
[[noreturn]] void FatalError(Console& console, ShortString<255> message);

// Returns when code is 0; otherwise shows "An I/O error has occurred at <site>. The result code
// is <code>" in the fatal box, which ends the program.
void CheckIO(std::int16_t site, IoResult code);

// The message CheckIO shows.
ShortString<255> IoErrorMessage(std::int16_t site, IoResult code);

}  // namespace amassor
