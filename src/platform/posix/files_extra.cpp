// POSIX side of the file operations the drop run adds: opening only regular files for reading,
// and writing at an absolute position. Errors map through the one errno table.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/posix/errno_codes.h"

namespace amassor {

IoResult File::OpenReadRegular(std::string_view name, File& out) {
  const std::string path(name);
  // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer. It is taken off
  // again once the file is known to be regular (it means nothing there anyway).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return IoResultFromErrno(errno, kIoAccessDenied);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kIoAccessDenied;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  out = File(fd);
  return kIoOk;
}

IoResult File::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (handle_ < 0) return kIoInvalidHandle;
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(handle_, p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoResultFromErrno(errno, kIoWriteFault);
    }
    if (n == 0) return kIoWriteFault;
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return kIoOk;
}

}  // namespace amassor
