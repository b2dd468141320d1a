// The running program as the system knows it.
#pragma once

#include <cstdint>

namespace amassor {

// The program's process id, which no other running program has.
std::uint64_t CurrentProcessId();

}  // namespace amassor
