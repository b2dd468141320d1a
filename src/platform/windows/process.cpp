// The running program on Windows.
#include "platform/process.h"

#include "platform/windows/windows_api.h"

namespace amassor {

std::uint64_t CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace amassor
