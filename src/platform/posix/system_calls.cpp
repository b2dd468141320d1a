// The table of the file layer's system calls, filled with the system's own.
#include "platform/posix/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>

namespace amassor {

namespace {

// open, openat and fcntl are variadic; the table's entries always pass their third argument.
int OpenWithMode(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int OpenatWithMode(int folder, const char* path, int flags, mode_t mode) {
  return ::openat(folder, path, flags, mode);
}
int FcntlWithArgument(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }

// ioctl is variadic too; the table's entry passes one pointer.
int IoctlWithPointer(int fd, unsigned long request, void* argument) {
  return ::ioctl(fd, request, argument);
}

#if defined(__linux__)
int SyncFileRange(int fd, off_t offset, off_t length, unsigned flags) {
  return ::sync_file_range(fd, offset, length, flags);
}
#else
// fdatasync is optional in POSIX and missing from some systems' libraries.
int DataSync(int fd) { return ::fsync(fd); }
int SyncFileRange(int, off_t, off_t, unsigned) {
  errno = ENOSYS;
  return -1;
}
#endif

#if !defined(STATX_BTIME)
// No statx in this system's library: the birth time is not known.
int NoStatx(int, const char*, int, unsigned, struct statx*) {
  errno = ENOSYS;
  return -1;
}
#endif

}  // namespace

constexpr SystemCalls kSystemCalls = {
    .open = OpenWithMode,
    .read = ::read,
    .pread = ::pread,
    .write = ::write,
    .pwrite = ::pwrite,
    .lseek = ::lseek,
    .ftruncate = ::ftruncate,
    .fsync = ::fsync,
#if defined(__linux__)
    .fdatasync = ::fdatasync,
#else
    .fdatasync = DataSync,
#endif
    .syncFileRange = SyncFileRange,
    .rename = ::rename,
    .unlink = ::unlink,
    .close = ::close,
    .flock = ::flock,
    .fstat = ::fstat,
    .mmap = ::mmap,
    .stat = ::stat,
    .fstatat = ::fstatat,
    .fcntl = FcntlWithArgument,
    .readlink = ::readlink,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
#if defined(STATX_BTIME)
    .statx = ::statx,
#else
    .statx = NoStatx,
#endif
    .ioctl = IoctlWithPointer,
    .openat = OpenatWithMode,
    .readlinkat = ::readlinkat,
    .renameat = ::renameat,
    .unlinkat = ::unlinkat,
    .fdopendir = ::fdopendir,
    .closeFolder = ::close,
};

SystemCalls systemCalls = kSystemCalls;

}  // namespace amassor
