// The file layer's fault hook (SetFileFaultsForTesting) for POSIX sources outside files.cpp.
#pragma once

#include "platform/io_result.h"

namespace amassor {

// True, with the code, when the hook says this read is to fail (it counts as one read).
bool InjectedReadFault(IoResult& code);

}  // namespace amassor
