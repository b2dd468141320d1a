// The running program on POSIX.
#include "platform/process.h"

#include <unistd.h>

namespace amassor {

std::uint64_t CurrentProcessId() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace amassor
