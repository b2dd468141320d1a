// POSIX file layer: File over a file descriptor, erasing, atomic replacing, the folder lock and
// the folder listing. Every system call goes through the table of platform/posix/system_calls.h,
// so the fault tests can fail each. Every call that a signal can interrupt is retried
// (RetryOnInterrupt), and writes are completed here, so callers see one result. Linux only:
// File::RealFolder reads /proc/self/fd.
#include "platform/files.h"
#include "platform/file_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#if defined(__linux__)
#include <linux/fs.h>
#endif

#include <cstdio>
#include <string>
#include <utility>

#include "platform/posix/close_signals.h"
#include "platform/posix/errno_codes.h"
#include "platform/posix/system_calls.h"

namespace amassor {

bool NameFitsSystem(std::string_view name) { return name.size() < PATH_MAX; }

const bool kFolderLockIsAFile = false;

namespace {

// Opens `name` with the given flags; the descriptor is never inherited by child programs and
// never becomes the controlling terminal.
IoResult OpenDescriptor(std::string_view name, int flags, int& fd) {
  // A name with a zero byte cannot name a file (the system would see a shorter name).
  if (name.find('\0') != std::string_view::npos) return kIoFileNotFound;
  const std::string path(name);
  fd = RetryOnInterrupt(
      [&] { return systemCalls.open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666); });
  if (fd < 0) return IoResultFromErrno(errno, kIoAccessDenied);
  return kIoOk;
}

// Opens `name` with the given flags into `out`.
IoResult OpenWith(std::string_view name, int flags, File& out) {
  int fd = -1;
  const IoResult code = OpenDescriptor(name, flags, fd);
  if (code == kIoOk) out = File::FromNativeHandle(fd);
  return code;
}

// The descriptor of an open File.
int Descriptor(File::NativeHandle handle) { return static_cast<int>(handle); }

// Repeats a read call until capacity bytes are in or the file ends; interruptions are retried.
// call(done) makes one system call for the bytes from `done` on.
template <typename Call>
IoResult ReadFully(std::size_t capacity, std::size_t& got, Call call) {
  got = 0;
  while (got < capacity) {
    const ssize_t n = RetryOnInterrupt([&] { return call(got); });
    if (n < 0) return IoResultFromErrno(errno, kIoReadFault);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return kIoOk;
}

// Repeats a write call until all bytes are out; interruptions and short writes are retried.
template <typename Call>
IoResult WriteFully(std::size_t size, Call call) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = RetryOnInterrupt([&] { return call(done); });
    if (n < 0) return IoResultFromErrno(errno, kIoWriteFault);
    // No progress and no error: the device takes nothing more.
    if (n == 0) return kIoWriteFault;
    done += static_cast<std::size_t>(n);
  }
  return kIoOk;
}

}  // namespace

void File::Release(NativeHandle handle) noexcept { (void)systemCalls.close(Descriptor(handle)); }

namespace {

// Opens an existing regular file (or a link to one) with the given access mode; anything else
// is refused with kIoAccessDenied. O_NONBLOCK: opening a pipe would otherwise wait for its
// other end. It is taken off again once the file is known to be regular (it means nothing
// there anyway).
IoResult OpenRegular(std::string_view name, int access, File& out) {
  int fd = -1;
  const IoResult code = OpenDescriptor(name, access | O_NONBLOCK, fd);
  if (code != kIoOk) return code;
  struct stat st {};
  if (RetryOnInterrupt([&] { return systemCalls.fstat(fd, &st); }) != 0 || !S_ISREG(st.st_mode)) {
    systemCalls.close(fd);
    return kIoAccessDenied;
  }
  // A failure leaves O_NONBLOCK on, which changes nothing for a regular file.
  const int flags = systemCalls.fcntl(fd, F_GETFL, 0);
  if (flags >= 0) (void)systemCalls.fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  out = File::FromNativeHandle(fd);
  return kIoOk;
}

}  // namespace

IoResult File::OpenOwnRegular(std::string_view name, File& out) {
  int fd = -1;
  const IoResult code = OpenDescriptor(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, fd);
  // ELOOP (the name is a link) comes as kIoPathNotFound: no file this user made here. Other
  // failures (an I/O error, no descriptor left) say nothing of the file and are given on.
  if (code == kIoPathNotFound) return kIoAccessDenied;
  if (code != kIoOk) return code;
  struct stat st {};
  if (RetryOnInterrupt([&] { return systemCalls.fstat(fd, &st); }) != 0 || !S_ISREG(st.st_mode) ||
      st.st_nlink != 1 || st.st_uid != ::geteuid()) {
    systemCalls.close(fd);
    return kIoAccessDenied;
  }
  out = File::FromNativeHandle(fd);
  return kIoOk;
}

IoResult File::OpenReadRegular(std::string_view name, File& out) {
  return OpenRegular(name, O_RDONLY, out);
}

// Only a regular file keeps what is written to it: a device would swallow the append and
// report success.
IoResult File::OpenReadWriteRegular(std::string_view name, File& out) {
  return OpenRegular(name, O_RDWR, out);
}

IoResult File::CreateNewReadWrite(std::string_view name, File& out) {
  return OpenWith(name, O_RDWR | O_CREAT | O_EXCL, out);
}

IoResult File::OpenReadWrite(std::string_view name, File& out) {
  return OpenWith(name, O_RDWR, out);
}

IoResult File::CreateNew(std::string_view name, File& out) {
  return OpenWith(name, O_WRONLY | O_CREAT | O_EXCL, out);
}

IoResult File::OpenOrCreate(std::string_view name, File& out) {
  return OpenWith(name, O_RDWR | O_CREAT, out);
}

IoResult File::Size(std::uint64_t& size) {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  struct stat st {};
  if (RetryOnInterrupt([&] { return systemCalls.fstat(Descriptor(handle_), &st); }) != 0) {
    return IoResultFromErrno(errno, kIoReadFault);
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return kIoOk;
}

IoResult File::Identity(FileIdentity& identity) {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  struct stat st {};
  if (RetryOnInterrupt([&] { return systemCalls.fstat(Descriptor(handle_), &st); }) != 0) {
    return IoResultFromErrno(errno, kIoReadFault);
  }
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.file = static_cast<std::uint64_t>(st.st_ino);
  return kIoOk;
}

namespace {

// Whether a failed call means that the system or the file system keeps no such field (rather
// than that reading it failed).
bool NotKept(int error) {
  return error == ENOSYS || error == EINVAL || error == ENOTTY || error == EOPNOTSUPP;
}

}  // namespace

IoResult File::Origin(FileOrigin& origin) {
  origin = FileOrigin{};
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  const int fd = Descriptor(handle_);
#if defined(STATX_BTIME)
  struct statx st {};
  if (RetryOnInterrupt([&] {
        return systemCalls.statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BTIME, &st);
      }) == 0) {
    if ((st.stx_mask & STATX_BTIME) != 0) {
      origin.birthKnown = true;
      origin.birth =
          static_cast<std::uint64_t>(st.stx_btime.tv_sec) * 1000000000u + st.stx_btime.tv_nsec;
    }
  } else if (!NotKept(errno)) {
    return IoResultFromErrno(errno, kIoReadFault);
  }
#endif
#if defined(FS_IOC_GETVERSION)
  // The kernel stores an int where the request's type says long: the whole long is zeroed first.
  long generation = 0;
  if (RetryOnInterrupt([&] { return systemCalls.ioctl(fd, FS_IOC_GETVERSION, &generation); }) ==
      0) {
    origin.generationKnown = true;
    origin.generation = static_cast<std::uint64_t>(generation) & 0xffffffffu;
  } else if (!NotKept(errno)) {
    return IoResultFromErrno(errno, kIoReadFault);
  }
#endif
  (void)fd;
  return kIoOk;
}

IoResult File::Read(void* buffer, std::size_t capacity, std::size_t& got) {
  got = 0;
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  auto* p = static_cast<unsigned char*>(buffer);
  return ReadFully(capacity, got, [&](std::size_t done) {
    return systemCalls.read(Descriptor(handle_), p + done, capacity - done);
  });
}

IoResult File::ReadAt(std::uint64_t offset, void* buffer, std::size_t capacity, std::size_t& got) {
  got = 0;
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  auto* p = static_cast<unsigned char*>(buffer);
  return ReadFully(capacity, got, [&](std::size_t done) {
    return systemCalls.pread(Descriptor(handle_), p + done, capacity - done,
                             static_cast<off_t>(offset + done));
  });
}

IoResult File::Write(const void* data, std::size_t size) {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  const auto* p = static_cast<const unsigned char*>(data);
  return WriteFully(size, [&](std::size_t done) {
    return systemCalls.write(Descriptor(handle_), p + done, size - done);
  });
}

IoResult File::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  const auto* p = static_cast<const unsigned char*>(data);
  return WriteFully(size, [&](std::size_t done) {
    return systemCalls.pwrite(Descriptor(handle_), p + done, size - done,
                              static_cast<off_t>(offset + done));
  });
}

IoResult File::SeekEnd(std::uint64_t& position) {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  const off_t at =
      RetryOnInterrupt([&] { return systemCalls.lseek(Descriptor(handle_), 0, SEEK_END); });
  if (at < 0) return IoResultFromErrno(errno, kIoReadFault);
  position = static_cast<std::uint64_t>(at);
  return kIoOk;
}

IoResult File::Truncate(std::uint64_t size) {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  const int rc = RetryOnInterrupt(
      [&] { return systemCalls.ftruncate(Descriptor(handle_), static_cast<off_t>(size)); });
  return rc == 0 ? kIoOk : IoResultFromErrno(errno, kIoWriteFault);
}

IoResult File::Sync() {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  const int rc = RetryOnInterrupt([&] { return systemCalls.fsync(Descriptor(handle_)); });
  // EINVAL: the file is of a kind that keeps nothing to force out (a pipe, some devices).
  if (rc != 0 && errno != EINVAL) return IoResultFromErrno(errno, kIoWriteFault);
  return kIoOk;
}

// flock, not fcntl: its lock belongs to the open file, so a second open of the same file, even
// in this process, sees it, and closing another descriptor of the file does not drop it.
IoResult File::TryLock() {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  const int rc =
      RetryOnInterrupt([&] { return systemCalls.flock(Descriptor(handle_), LOCK_EX | LOCK_NB); });
  // Only EWOULDBLOCK is another program's lock; any other failure is no lock at all.
  return rc == 0 ? kIoOk : IoResultFromErrno(errno, kIoAccessDenied);
}

IoResult File::Lock() {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  for (;;) {
    if (systemCalls.flock(Descriptor(handle_), LOCK_EX) == 0) return kIoOk;
    if (errno != EINTR) return IoResultFromErrno(errno, kIoAccessDenied);
    // A closed window, a termination signal or Ctrl+C ends the wait: the program is to end,
    // and another program that keeps the lock must not keep it waiting for ever.
    if (CloseRequested() || InterruptRequested()) return kIoAborted;
  }
}

IoResult File::Close() {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  const int fd = Descriptor(std::exchange(handle_, kNoHandle));
  // Not retried on EINTR: the descriptor is released whatever close reports, and a retry
  // could close a descriptor another open has been given meanwhile.
  const int rc = systemCalls.close(fd);
  if (rc != 0 && errno != EINTR) return IoResultFromErrno(errno, kIoWriteFault);
  return kIoOk;
}

IoResult File::RealFolder(std::string& folder) {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  // Linux names the open file itself; elsewhere there is no such name and nothing is found.
  const std::string link = "/proc/self/fd/" + std::to_string(Descriptor(handle_));
  char buffer[PATH_MAX + 1];
  const ssize_t n = systemCalls.readlink(link.c_str(), buffer, PATH_MAX);
  if (n <= 0 || buffer[0] != '/') return kIoPathNotFound;
  const std::string path(buffer, static_cast<std::size_t>(n));
  folder = path.substr(0, path.rfind('/') + 1);
  return kIoOk;
}

std::string FollowLinks(std::string_view name) {
  const std::string original(name);
  if (original.find('\0') != std::string::npos) return original;
  std::string path = original;
  // As many links as the kernel itself follows in one name.
  for (int hop = 0; hop < 40; ++hop) {
    char buffer[PATH_MAX + 1];
    const ssize_t n = systemCalls.readlink(path.c_str(), buffer, PATH_MAX);
    if (n < 0) return path;  // no link (EINVAL), or nothing there: this is the name
    const std::string target(buffer, static_cast<std::size_t>(n));
    if (target.empty()) return path;
    const std::size_t separator = path.rfind('/');
    path = target[0] == '/' || separator == std::string::npos
               ? target
               : path.substr(0, separator + 1) + target;
  }
  return original;
}

IoResult CheckLinksMayBeFollowed(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return kIoOk;
  std::string path(name);
  // As many links as the kernel itself follows in one name.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat link {};
    if (RetryOnInterrupt([&] {
          return systemCalls.fstatat(AT_FDCWD, path.c_str(), &link, AT_SYMLINK_NOFOLLOW);
        }) != 0 ||
        !S_ISLNK(link.st_mode)) {
      return kIoOk;
    }
    const std::size_t separator = path.rfind('/');
    const std::string folder = separator == std::string::npos ? "."
                               : separator == 0               ? "/"
                                                              : path.substr(0, separator);
    struct stat shared {};
    if (RetryOnInterrupt([&] { return systemCalls.stat(folder.c_str(), &shared); }) != 0) {
      return IoResultFromErrno(errno, kIoAccessDenied);
    }
    const bool stickyForAll = (shared.st_mode & S_ISVTX) != 0 && (shared.st_mode & S_IWOTH) != 0;
    if (stickyForAll && link.st_uid != ::geteuid() && link.st_uid != shared.st_uid) {
      return kIoAccessDenied;
    }
    char buffer[PATH_MAX + 1];
    const ssize_t n = systemCalls.readlink(path.c_str(), buffer, PATH_MAX);
    if (n <= 0) return kIoOk;
    const std::string target(buffer, static_cast<std::size_t>(n));
    path = target[0] == '/' || separator == std::string::npos
               ? target
               : path.substr(0, separator + 1) + target;
  }
  return kIoOk;
}

IoResult NameIdentity(std::string_view name, FileIdentity& identity) {
  if (name.find('\0') != std::string_view::npos) return kIoFileNotFound;
  const std::string path(name);
  struct stat st {};
  if (RetryOnInterrupt([&] { return systemCalls.stat(path.c_str(), &st); }) != 0) {
    return IoResultFromErrno(errno, kIoReadFault);
  }
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.file = static_cast<std::uint64_t>(st.st_ino);
  return kIoOk;
}

bool MarkedReadOnly(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  const std::string path(name);
  struct stat st {};
  if (RetryOnInterrupt([&] { return systemCalls.stat(path.c_str(), &st); }) != 0) return false;
  mode_t writeBit = S_IWOTH;
  if (st.st_uid == geteuid()) {
    writeBit = S_IWUSR;
  } else if (st.st_gid == getegid()) {
    writeBit = S_IWGRP;
  } else {
    gid_t groups[256];
    const int count = getgroups(256, groups);
    for (int i = 0; i < count; ++i) {
      if (groups[i] == st.st_gid) writeBit = S_IWGRP;
    }
  }
  return (st.st_mode & writeBit) == 0;
}

const bool kSharingViolationIsAnOpenFile = false;

// The folder itself takes the lock: nothing is made in it.
IoResult OpenFolderLock(std::string_view folder, std::string_view, File& out) {
  return OpenWith(folder.empty() ? std::string_view(".") : folder, O_RDONLY | O_DIRECTORY, out);
}

IoResult ListFolder(std::string_view folder, std::vector<std::string>& names) {
  names.clear();
  if (folder.find('\0') != std::string_view::npos) return kIoPathNotFound;
  const std::string path = folder.empty() ? std::string(".") : std::string(folder);
  DIR* dir = OpenFolderRetrying(path.c_str());
  if (dir == nullptr) return IoResultFromErrno(errno, kIoPathNotFound);
  IoResult result = kIoOk;
  for (;;) {
    const dirent* entry = ReadFolderRetrying(dir);
    if (entry == nullptr) {
      // A listing cut short by a failure is no listing.
      if (errno != 0) {
        result = IoResultFromErrno(errno, kIoReadFault);
        names.clear();
      }
      break;
    }
    const std::string_view entryName = entry->d_name;
    if (entryName != "." && entryName != "..") names.emplace_back(entryName);
  }
  (void)systemCalls.closedir(dir);
  return result;
}

IoResult EraseFile(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return kIoFileNotFound;
  const std::string path(name);
  if (RetryOnInterrupt([&] { return systemCalls.unlink(path.c_str()); }) != 0) {
    return IoResultFromErrno(errno, kIoAccessDenied);
  }
  return kIoOk;
}

IoResult RenameReplace(std::string_view from, std::string_view to) {
  if (from.find('\0') != std::string_view::npos || to.find('\0') != std::string_view::npos) {
    return kIoFileNotFound;
  }
  const std::string source(from);
  const std::string target(to);
  if (RetryOnInterrupt([&] { return systemCalls.rename(source.c_str(), target.c_str()); }) != 0) {
    return IoResultFromErrno(errno, kIoAccessDenied);
  }
  return kIoOk;
}

}  // namespace amassor
