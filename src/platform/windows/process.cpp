// The running program on Windows.
#include "platform/process.h"

#include "platform/windows/windows_api.h"

namespace amassor {

std::uint64_t CurrentProcessId() { return GetCurrentProcessId(); }

// Windows has no limit on a process's data of this kind (a job object would be one).
void LimitDataTo(std::uint64_t) {}

// The C runtime's heap gives large blocks back to the system on its own.
void ReturnLargeBlocksAtOnce() {}

// The archive reader converts names through UTF-16 here, whatever the code page.
Utf8CharacterSet::Utf8CharacterSet() = default;
Utf8CharacterSet::~Utf8CharacterSet() = default;

}  // namespace amassor
