// Standard streams on POSIX: descriptors 0, 1 and 2 that are closed at start are opened on
// /dev/null. open() returns the lowest free number, so opening in order fills the gaps.
// Standard error is written whole (posix/whole_writes.h).
#include "platform/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/whole_writes.h"

namespace amassor {

void OpenClosedStandardStreams() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened;
    do {
      opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    } while (opened < 0 && errno == EINTR);
    // The lowest free number is this one, unless a lower one was closed meanwhile (no thread
    // runs yet, so it was not); anything else is moved into place.
    if (opened >= 0 && opened != fd) {
      (void)::dup2(opened, fd);
      (void)::close(opened);
    }
  }
}

bool WriteStandardOutput(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void WriteStandardError(std::string_view text) noexcept { (void)WriteAll(STDERR_FILENO, text); }

}  // namespace amassor
