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

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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

// Reads the names of an open folder's entries, without "." and "..", and releases the folder.
IoResult ReadFolderNames(DIR* dir, std::vector<std::string>& names) {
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

}  // namespace

void File::Release(NativeHandle handle) noexcept { (void)systemCalls.close(Descriptor(handle)); }

namespace {

// Opens an existing regular file (or a link to one) with the given access mode; anything else
// is refused with kIoAccessDenied. O_NONBLOCK: opening a pipe would otherwise wait for its
// other end. It is taken off again once the file is known to be regular (it means nothing
// there anyway).
// Keeps a descriptor opened with O_NONBLOCK in `out` when it is a regular file, taking the flag
// off again; anything else is closed and refused with kIoAccessDenied.
IoResult KeepIfRegular(int fd, File& out) {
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

IoResult OpenRegular(std::string_view name, int access, File& out) {
  int fd = -1;
  const IoResult code = OpenDescriptor(name, access | O_NONBLOCK, fd);
  if (code != kIoOk) return code;
  return KeepIfRegular(fd, out);
}

}  // namespace

namespace {

IoResult OpenOwn(std::string_view name, int access, File& out) {
  int fd = -1;
  const IoResult code = OpenDescriptor(name, access | O_NOFOLLOW | O_NONBLOCK, fd);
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

}  // namespace

IoResult File::OpenOwnRegular(std::string_view name, File& out) {
  return OpenOwn(name, O_RDONLY, out);
}

IoResult File::OpenOwnRegularReadWrite(std::string_view name, File& out) {
  return OpenOwn(name, O_RDWR, out);
}

bool File::IsOwnRegular(std::string_view name) {
  const std::string path(name);
  struct stat st {};
  return RetryOnInterrupt([&] {
           return systemCalls.fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW);
         }) == 0 &&
         S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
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

void File::StartWriteBack(std::uint64_t offset, std::uint64_t length) {
#if defined(SYNC_FILE_RANGE_WRITE)
  if (handle_ == kNoHandle) return;
  (void)systemCalls.syncFileRange(Descriptor(handle_), static_cast<off_t>(offset),
                                  static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)length;
#endif
}

IoResult File::SyncData() {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  const int rc = RetryOnInterrupt([&] { return systemCalls.fdatasync(Descriptor(handle_)); });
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

IoResult File::RealPath(std::string& path) {
  if (handle_ == kNoHandle) return kIoInvalidHandle;
  // Linux names the open file itself; elsewhere there is no such name and nothing is found.
  const std::string link = "/proc/self/fd/" + std::to_string(Descriptor(handle_));
  char buffer[PATH_MAX + 1];
  const ssize_t n = systemCalls.readlink(link.c_str(), buffer, PATH_MAX);
  if (n <= 0 || buffer[0] != '/') return kIoPathNotFound;
  path.assign(buffer, static_cast<std::size_t>(n));
  return kIoOk;
}

IoResult File::RealFolder(std::string& folder) {
  std::string path;
  const IoResult code = RealPath(path);
  if (code == kIoOk) folder = path.substr(0, path.rfind('/') + 1);
  return code;
}

namespace {

// How a walk holds the folders on its way: only for looking things up in them (O_PATH), so a
// folder the user may pass through but not list still serves. Elsewhere the folder is opened
// for reading.
#if defined(O_PATH)
constexpr int kWalkFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kWalkFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// As many links as the kernel itself follows in one name.
constexpr int kMostLinks = 40;

int OpenAtRetrying(int folder, const char* path, int flags, mode_t mode = 0666) {
  return RetryOnInterrupt([&] { return systemCalls.openat(folder, path, flags, mode); });
}

// A folder descriptor of a walk, released when the walk moves on.
class WalkFolder {
 public:
  WalkFolder() = default;
  WalkFolder(const WalkFolder&) = delete;
  WalkFolder& operator=(const WalkFolder&) = delete;
  ~WalkFolder() { Close(); }
  int fd() const { return fd_; }
  void Take(int fd) {
    Close();
    fd_ = fd;
    statusRead_ = false;
  }
  int Release() { return std::exchange(fd_, -1); }
  // The folder's status (its owner and mode), read once.
  const struct stat* Status() {
    if (!statusRead_) {
      if (RetryOnInterrupt([&] { return systemCalls.fstat(fd_, &status_); }) != 0) return nullptr;
      statusRead_ = true;
    }
    return &status_;
  }

 private:
  void Close() {
    if (fd_ >= 0) (void)systemCalls.closeFolder(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  struct stat status_ {};
  bool statusRead_ = false;
};

// Whether a folder is sticky and everyone may write to it: another user may put a name there.
bool StickyForAll(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// Splits a path into its components, last first (so the next one is at the back), without the
// empty ones and ".".
void PushComponents(std::string_view path, std::vector<std::string>& rest) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, end - at);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    at = end + 1;
  }
  rest.insert(rest.end(), parts.rbegin(), parts.rend());
}

// Opens the folder a walk starts from: the root for an absolute path, the current folder else.
IoResult StartAt(bool absolute, WalkFolder& folder, std::string& folderPath) {
  const int fd = OpenAtRetrying(AT_FDCWD, absolute ? "/" : ".", kWalkFolderFlags);
  if (fd < 0) return IoResultFromErrno(errno, kIoReadFault);
  folder.Take(fd);
  folderPath = absolute ? "/" : "";
  return kIoOk;
}

}  // namespace

void WalkedName::ReleaseFolder(File::NativeHandle handle) noexcept {
  (void)systemCalls.closeFolder(Descriptor(handle));
}

namespace {

// A walk under way: the folder reached, its path, the components still to go (the next at the
// back) and the links followed so far.
struct Walk {
  WalkFolder folder;
  std::string folderPath;
  std::vector<std::string> rest;
  int links = 0;
};

// Follows the link `part` (owned by `owner`) of the walk's folder: its target's components go
// onto the walk (`followed`), or `part` goes back when it is gone or no link since the look.
// kIoAccessDenied with `refused` for a link the sticky-folder rule does not let be followed.
IoResult FollowLink(Walk& walk, const std::string& part, uid_t owner, bool& refused,
                    bool& followed) {
  // The rule the kernel keeps for sticky folders (fs.protected_symlinks), applied whether or
  // not the kernel applies it. A link that passes belongs to someone another user cannot
  // replace it for, so what is read next is the link judged.
  const struct stat* shared = walk.folder.Status();
  if (shared == nullptr) return IoResultFromErrno(errno, kIoReadFault);
  if (StickyForAll(*shared) && owner != ::geteuid() && owner != shared->st_uid) {
    refused = true;
    return kIoAccessDenied;
  }
  if (++walk.links > kMostLinks) return kIoPathNotFound;
  char buffer[PATH_MAX + 1];
  const ssize_t n = RetryOnInterrupt(
      [&] { return systemCalls.readlinkat(walk.folder.fd(), part.c_str(), buffer, PATH_MAX); });
  if (n < 0) {
    // Gone since the look (or replaced by no link): looked at again.
    if (errno == ENOENT || errno == EINVAL) {
      walk.rest.push_back(part);
      return kIoOk;
    }
    return IoResultFromErrno(errno, kIoReadFault);
  }
  if (n == 0) return kIoFileNotFound;
  followed = true;
  const std::string_view target(buffer, static_cast<std::size_t>(n));
  if (target[0] == '/') {
    const IoResult code = StartAt(true, walk.folder, walk.folderPath);
    if (code != kIoOk) return code;
  }
  // A link whose target ends in no entry ("/", "..."): the walk ends at its folder.
  PushComponents(target, walk.rest);
  return kIoOk;
}

// Moves the walk into its folder's folder `part`; a link put in its place since the look goes
// back onto the walk to be looked at again; anything else that is no folder ends the walk.
IoResult EnterFolder(Walk& walk, const std::string& part) {
  const int next = OpenAtRetrying(walk.folder.fd(), part.c_str(), kWalkFolderFlags);
  if (next < 0) {
    const int failure = errno;
    struct stat again {};
    if ((failure == ENOTDIR || failure == ELOOP) && ++walk.links <= kMostLinks &&
        RetryOnInterrupt([&] {
          return systemCalls.fstatat(walk.folder.fd(), part.c_str(), &again, AT_SYMLINK_NOFOLLOW);
        }) == 0 &&
        S_ISLNK(again.st_mode)) {
      walk.rest.push_back(part);
      return kIoOk;
    }
    return IoResultFromErrno(failure, kIoReadFault);
  }
  walk.folder.Take(next);
  walk.folderPath += part;
  walk.folderPath += '/';
  return kIoOk;
}

}  // namespace

IoResult WalkName(std::string_view name, bool followLastLink, WalkedName& out) {
  out.Reset();
  if (name.empty() || name.find('\0') != std::string_view::npos) return kIoFileNotFound;
  Walk walk;
  IoResult code = StartAt(name[0] == '/', walk.folder, walk.folderPath);
  if (code != kIoOk) return code;
  PushComponents(name, walk.rest);
  while (!walk.rest.empty()) {
    const std::string part = std::move(walk.rest.back());
    walk.rest.pop_back();
    const bool last = walk.rest.empty();
    struct stat st {};
    if (RetryOnInterrupt([&] {
          return systemCalls.fstatat(walk.folder.fd(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        }) != 0) {
      if (errno == ENOENT && last) {
        out.entry_ = part;
        break;
      }
      // A folder on the way that is not there.
      return errno == ENOENT ? kIoPathNotFound : IoResultFromErrno(errno, kIoReadFault);
    }
    if (S_ISLNK(st.st_mode) && (!last || followLastLink)) {
      bool followed = false;
      code = FollowLink(walk, part, st.st_uid, out.linkRefused_, followed);
      if (code != kIoOk) return code;
      if (last && followed) out.throughLastLink_ = true;
      continue;
    }
    if (last) {
      out.entry_ = part;
      out.exists_ = true;
      out.regular_ = S_ISREG(st.st_mode);
      break;
    }
    code = EnterFolder(walk, part);
    if (code != kIoOk) return code;
  }
  // Nothing names an entry ("/", ".", "a/.." ending at a folder): no file.
  if (out.entry_.empty()) return kIoAccessDenied;
  out.folder_ = walk.folder.Release();
  out.folderPath_ = std::move(walk.folderPath);
  return kIoOk;
}

namespace {

// Opens the walked entry with no link followed; O_NONBLOCK, so that a pipe cannot block.
IoResult OpenWalkedEntry(const WalkedName& where, int flags, int& fd) {
  fd = OpenAtRetrying(Descriptor(where.folderHandle()), where.entry().c_str(),
                      flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  return fd < 0 ? IoResultFromErrno(errno, kIoAccessDenied) : kIoOk;
}

}  // namespace

IoResult OpenInWalkedFolder(const WalkedName& where, WalkedAccess access, File& out,
                            bool& created) {
  created = false;
  int fd = -1;
  if (!where.exists()) {
    if (access != WalkedAccess::readWriteOrCreate || where.throughLastLink()) {
      return kIoFileNotFound;
    }
    const IoResult made = OpenWalkedEntry(where, O_RDWR | O_CREAT | O_EXCL, fd);
    if (made != kIoOk) return made;
    created = true;
  } else {
    const IoResult opened =
        OpenWalkedEntry(where, access == WalkedAccess::read ? O_RDONLY : O_RDWR, fd);
    if (opened != kIoOk) return opened;
  }
  return KeepIfRegular(fd, out);
}

IoResult EntryIdentity(const WalkedName& where, FileIdentity& identity) {
  struct stat st {};
  if (RetryOnInterrupt([&] {
        return systemCalls.fstatat(Descriptor(where.folderHandle()), where.entry().c_str(), &st,
                                   AT_SYMLINK_NOFOLLOW);
      }) != 0) {
    return IoResultFromErrno(errno, kIoReadFault);
  }
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.file = static_cast<std::uint64_t>(st.st_ino);
  return kIoOk;
}

namespace {

// The status of the walked folder and of the open file; false when either cannot be read.
bool WalkedStatus(const WalkedName& where, File& file, struct stat& folder, struct stat& st) {
  return RetryOnInterrupt(
             [&] { return systemCalls.fstat(Descriptor(where.folderHandle()), &folder); }) == 0 &&
         RetryOnInterrupt(
             [&] { return systemCalls.fstat(Descriptor(file.nativeHandle()), &st); }) == 0;
}

}  // namespace

IoResult CheckWalkedOwner(const WalkedName& where, File& file) {
  struct stat folder {};
  struct stat st {};
  if (!WalkedStatus(where, file, folder, st)) return IoResultFromErrno(errno, kIoAccessDenied);
  if (StickyForAll(folder) && st.st_uid != ::geteuid() && st.st_uid != folder.st_uid) {
    return kIoAccessDenied;
  }
  return kIoOk;
}

bool PlacedByAnotherUser(const WalkedName& where, File& file) {
  struct stat folder {};
  struct stat st {};
  // Not known to be another user's: what cannot be looked at is judged as it would be without.
  if (!WalkedStatus(where, file, folder, st)) return false;
  const bool othersMayWrite = (folder.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0;
  return othersMayWrite && st.st_uid != ::geteuid() && st.st_uid != 0;
}

IoResult CreateNewIn(const WalkedName& where, std::string_view entry, File& out) {
  if (entry.find('\0') != std::string_view::npos) return kIoFileNotFound;
  const std::string path(entry);
  const int fd = OpenAtRetrying(Descriptor(where.folderHandle()), path.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return IoResultFromErrno(errno, kIoAccessDenied);
  out = File::FromNativeHandle(fd);
  return kIoOk;
}

namespace {

// The walked folder opened for reading (its lock, its sync, its listing); -1 with errno set.
int OpenWalkedFolderForReading(const WalkedName& where) {
  return OpenAtRetrying(Descriptor(where.folderHandle()), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

IoResult RenameInto(const WalkedName& where, std::string_view fromEntry) {
  if (fromEntry.find('\0') != std::string_view::npos) return kIoFileNotFound;
  const std::string from(fromEntry);
  const int folder = Descriptor(where.folderHandle());
  if (RetryOnInterrupt([&] {
        return systemCalls.renameat(folder, from.c_str(), folder, where.entry().c_str());
      }) != 0) {
    return IoResultFromErrno(errno, kIoAccessDenied);
  }
  // The rename is kept across a power cut once its folder is on the device. A folder whose
  // sync fails leaves the rename done but not known to be kept: that failure is the result.
  // (One that cannot be opened again leaves it done all the same.)
  const int fd = OpenWalkedFolderForReading(where);
  if (fd < 0) return kIoOk;
  File synced = File::FromNativeHandle(fd);
  const IoResult code = synced.Sync();
  (void)synced.Close();
  return code;
}

IoResult EraseIn(const WalkedName& where, std::string_view entry) {
  if (entry.find('\0') != std::string_view::npos) return kIoFileNotFound;
  const std::string path(entry);
  if (RetryOnInterrupt([&] {
        return systemCalls.unlinkat(Descriptor(where.folderHandle()), path.c_str(), 0);
      }) != 0) {
    return IoResultFromErrno(errno, kIoAccessDenied);
  }
  return kIoOk;
}

IoResult ListWalkedFolder(const WalkedName& where, std::vector<std::string>& names) {
  names.clear();
  const int fd = OpenWalkedFolderForReading(where);
  if (fd < 0) return IoResultFromErrno(errno, kIoPathNotFound);
  DIR* dir = systemCalls.fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    (void)systemCalls.close(fd);
    return IoResultFromErrno(error, kIoPathNotFound);
  }
  return ReadFolderNames(dir, names);
}

// The walked folder itself takes the lock: nothing is made in it.
IoResult OpenWalkedFolderLock(const WalkedName& where, std::string_view, File& out) {
  const int fd = OpenWalkedFolderForReading(where);
  if (fd < 0) return IoResultFromErrno(errno, kIoAccessDenied);
  out = File::FromNativeHandle(fd);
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
  return ReadFolderNames(dir, names);
}

IoResult EraseFile(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return kIoFileNotFound;
  const std::string path(name);
  if (RetryOnInterrupt([&] { return systemCalls.unlink(path.c_str()); }) != 0) {
    return IoResultFromErrno(errno, kIoAccessDenied);
  }
  return kIoOk;
}

// A folder's entries reach the disk with its own fsync: a file's fsync forces its data and
// attributes, not (by the rules every file system keeps) the name it was created or renamed
// under, nor an erase. EINVAL: a file system whose folders keep nothing to force.
IoResult SyncFolder(std::string_view folder) {
  int fd = -1;
  const IoResult opened =
      OpenDescriptor(folder.empty() ? std::string_view(".") : folder, O_RDONLY | O_DIRECTORY, fd);
  if (opened != kIoOk) return opened;
  const int rc = RetryOnInterrupt([&] { return systemCalls.fsync(fd); });
  const int error = errno;
  (void)systemCalls.close(fd);
  if (rc != 0 && error != EINVAL) return IoResultFromErrno(error, kIoWriteFault);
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

BootMark CurrentBoot() {
  BootMark mark;
  const int fd = RetryOnInterrupt(
      [&] { return systemCalls.open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC, 0); });
  if (fd < 0) return mark;
  char text[64];
  const ssize_t n = RetryOnInterrupt([&] { return systemCalls.read(fd, text, sizeof text); });
  systemCalls.close(fd);
  // 36 characters of a UUID and a line end: its 32 hexadecimal digits are the 16 bytes.
  int digits = 0;
  for (ssize_t i = 0; i < n && digits < 32; ++i) {
    const char c = text[i];
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (value < 0) continue;
    mark.bytes[digits / 2] =
        static_cast<unsigned char>(mark.bytes[digits / 2] | (value << (digits % 2 == 0 ? 4 : 0)));
    ++digits;
  }
  mark.known = digits == 32;
  return mark;
}

bool SameBoot(const BootMark& a, const BootMark& b) {
  return std::equal(std::begin(a.bytes), std::end(a.bytes), std::begin(b.bytes));
}

}  // namespace amassor
