// Waiting for standard input with poll, beside the close signals' wake-up pipe.
#include "platform/posix/input_wait.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/close_signals.h"

namespace amassor {

Wait WaitForInput(int timeoutMs) {
  const int wake = WakePipe();
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake, POLLIN, 0}};
  const nfds_t count = wake >= 0 ? 2 : 1;
  for (;;) {
    if (CloseRequested() || InterruptRequested()) return Wait::signal;
    const int n = ::poll(fds, count, timeoutMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::failed;
    }
    if (n == 0) return Wait::timeout;
    if (count == 2 && (fds[1].revents & POLLIN)) {
      DrainWakePipe();
      if (CloseRequested() || InterruptRequested()) return Wait::signal;
    }
    // A hang-up shows as POLLHUP or POLLERR; the read that follows tells the end.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) return Wait::input;
    if (fds[0].revents & POLLNVAL) return Wait::failed;
  }
}

}  // namespace amassor
