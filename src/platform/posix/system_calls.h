// How the POSIX backend makes its system calls: a call that a signal interrupted (EINTR) is
// made again, in one place, so no caller loops on it by hand.
#pragma once

#include <cerrno>

namespace amassor {

// Makes `call` (a system call returning -1 on failure) again for as long as it fails with
// EINTR, and gives its last result; errno is the call's.
template <typename Call>
auto RetryOnInterrupt(Call&& call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace amassor
