// Whole writes to a descriptor.
#include "platform/posix/whole_writes.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace amassor {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd, POLLOUT, 0};  // output left non-blocking by someone else
      if (::poll(&out, 1, 1000) < 0 && errno != EINTR) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace amassor
