// The one table from POSIX errno values to the DOS/Windows result codes of io_result.h, for
// every POSIX source of the platform layer.
#pragma once

#include "platform/io_result.h"

namespace amassor {

// The result code for errno value `error`; `otherwise` for a value the table does not name
// (and for EIO), so a read can report a read fault and a write a write fault.
IoResult IoResultFromErrno(int error, IoResult otherwise);

}  // namespace amassor
