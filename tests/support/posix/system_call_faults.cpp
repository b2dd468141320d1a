// The POSIX injector: the file layer's system-call table (platform/posix/system_calls.h) with
// each call asking the portable plan first, and a failure's errno. A close that is to fail (or
// be interrupted) still releases its descriptor first, as the system's close does.
#include <signal.h>
#include <sys/mman.h>

#include <cerrno>

#include "platform/posix/system_calls.h"
#include "support/fault_injection.h"

namespace amassor::testing {

// Puts a layer of fault-injecting wrappers between the file layer and the operating system.
// UseFaultingCalls swaps the whole systemCalls table, so code calling through it lands in the
// wrappers here. Each wrapper first passes through Fails, which asks injection::Enter and then
// ends the process, sets errno or lets the call go on. Surviving calls go to kSystemCalls, not
// systemCalls, which would lead straight back into the wrapper. The abilities declared first are
// backed by EINTR, by SIGKILL, and by the noFileOrigin branches in Statx and Ioctl.
const InjectorAbilities kInjectorCan = {.interrupt = true, .kill = true, .hideFileOrigin = true};

namespace {

using injection::Shortened;

constexpr injection::ErrorValues<int> kErrno = {.diskFull = ENOSPC,
                                                .deviceFault = EIO,
                                                .accessDenied = EACCES,
                                                .fileNotFound = ENOENT,
                                                .pathNotFound = ENOTDIR,
                                                .interrupted = EINTR};

// Counts one call; true when it is to fail, errno set (EINTR included). Dies where the plan
// kills.
bool Fails(const char* name, CallKind kind, bool writes = false) {
  const injection::Decision d = injection::Enter(name, kind, writes);
  // SIGKILL cannot be caught or blocked, so no destructor, exit handler or buffer flush runs, and
  // the system call itself is never made.
  if (d.kills) ::raise(SIGKILL);
  // Set after Enter has returned, so nothing done in there can disturb the value the caller reads.
  if (d.fails) errno = kErrno[d.error];
  return d.fails;
}

// The system's open is variadic, but here mode is a plain parameter; it has no effect unless the
// flags can create a file.
int Open(const char* path, int flags, mode_t mode) {
  if (Fails("open", CallKind::open)) return -1;
  return kSystemCalls.open(path, flags, mode);
}
ssize_t Read(int fd, void* buffer, std::size_t size) {
  if (Fails("read", CallKind::read)) return -1;
  // A shortened read returns a smaller count without an error, so the caller has to loop: asked
  // for 4096 bytes, it gets at most 2048 under shortTransfers.
  return kSystemCalls.read(fd, buffer, Shortened(size));
}
ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset) {
  if (Fails("pread", CallKind::read)) return -1;
  return kSystemCalls.pread(fd, buffer, Shortened(size), offset);
}
ssize_t Write(int fd, const void* data, std::size_t size) {
  if (Fails("write", CallKind::write, true)) return -1;
  return kSystemCalls.write(fd, data, Shortened(size));
}
ssize_t Pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  if (Fails("pwrite", CallKind::write, true)) return -1;
  // Only the size shrinks, not the offset; the caller must advance the offset by the returned
  // count before writing the rest.
  return kSystemCalls.pwrite(fd, data, Shortened(size), offset);
}
off_t Lseek(int fd, off_t offset, int whence) {
  if (Fails("lseek", CallKind::seek)) return -1;
  return kSystemCalls.lseek(fd, offset, whence);
}
int Ftruncate(int fd, off_t size) {
  if (Fails("ftruncate", CallKind::resize)) return -1;
  return kSystemCalls.ftruncate(fd, size);
}
int Fsync(int fd) {
  if (Fails("fsync", CallKind::sync)) return -1;
  return kSystemCalls.fsync(fd);
}
int Fdatasync(int fd) {
  if (Fails("fdatasync", CallKind::sync)) return -1;
  return kSystemCalls.fdatasync(fd);
}
int SyncFileRange(int fd, off_t offset, off_t length, unsigned flags) {
  if (Fails("sync_file_range", CallKind::sync)) return -1;
  return kSystemCalls.syncFileRange(fd, offset, length, flags);
}
int Rename(const char* from, const char* to) {
  if (Fails("rename", CallKind::rename)) return -1;
  return kSystemCalls.rename(from, to);
}
int Unlink(const char* path) {
  if (Fails("unlink", CallKind::remove)) return -1;
  return kSystemCalls.unlink(path);
}
int Close(int fd) {
  if (Fails("close", CallKind::close)) {
    // The real close below may overwrite errno, so the injected value is kept aside.
    const int error = errno;
    (void)kSystemCalls.close(fd);
    // Interrupted or failed, the descriptor is gone: a retry would close another one.
    injection::Released();
    // Restored last: with EINTR planned, the caller sees EINTR even if the real close set EBADF.
    errno = error;
    return -1;
  }
  return kSystemCalls.close(fd);
}
int Flock(int fd, int operation) {
  if (Fails("flock", CallKind::lock)) return -1;
  return kSystemCalls.flock(fd, operation);
}
int Fstat(int fd, struct stat* st) {
  if (Fails("fstat", CallKind::status)) return -1;
  return kSystemCalls.fstat(fd, st);
}
void* Mmap(void* at, std::size_t size, int protection, int flags, int fd, off_t offset) {
  // A failed mmap gives MAP_FAILED, which is not null; nullptr would pass for a mapping.
  if (Fails("mmap", CallKind::map)) return MAP_FAILED;
  return kSystemCalls.mmap(at, size, protection, flags, fd, offset);
}
int Stat(const char* path, struct stat* st) {
  if (Fails("stat", CallKind::status)) return -1;
  return kSystemCalls.stat(path, st);
}
int Fstatat(int folder, const char* path, struct stat* st, int flags) {
  if (Fails("fstatat", CallKind::status)) return -1;
  return kSystemCalls.fstatat(folder, path, st, flags);
}
// The argument is an int, so commands that take a pointer, such as F_SETLK, do not fit this entry.
int Fcntl(int fd, int command, int argument) {
  if (Fails("fcntl", CallKind::control)) return -1;
  return kSystemCalls.fcntl(fd, command, argument);
}
ssize_t Readlink(const char* path, char* buffer, std::size_t size) {
  if (Fails("readlink", CallKind::path)) return -1;
  return kSystemCalls.readlink(path, buffer, size);
}
DIR* Opendir(const char* path) {
  if (Fails("opendir", CallKind::folder)) return nullptr;
  return kSystemCalls.opendir(path);
}
dirent* Readdir(DIR* folder) {
  // Null also means the end of the folder; only errno tells the two apart, so a caller must clear
  // it before the call.
  if (Fails("readdir", CallKind::folder)) return nullptr;
  return kSystemCalls.readdir(folder);
}
int Closedir(DIR* folder) {
  if (Fails("closedir", CallKind::folder)) {
    // Failed or interrupted, the folder is released, as the system's closedir does.
    const int error = errno;
    (void)kSystemCalls.closedir(folder);
    injection::Released();
    errno = error;
    return -1;
  }
  return kSystemCalls.closedir(folder);
}
int Statx(int dirFd, const char* path, int flags, unsigned mask, struct statx* st) {
  if (Fails("statx", CallKind::status)) return -1;
  const int rc = kSystemCalls.statx(dirFd, path, flags, mask, st);
#if defined(STATX_BTIME)
  // stx_mask says which fields were filled in, so clearing one bit hides the birth time and leaves
  // the rest valid: 0xfff becomes 0x7ff. After a failure there is no result to edit.
  if (rc == 0 && injection::Plan().noFileOrigin)
    st->stx_mask &= ~static_cast<unsigned>(STATX_BTIME);
#endif
  return rc;
}
int Ioctl(int fd, unsigned long request, void* argument) {
  if (Fails("ioctl", CallKind::control)) return -1;
  // Refuses every request, whatever its number, with the error the system gives for an ioctl it
  // does not know. Standing after Fails, it still lets the call be counted and a planned fault
  // win.
  if (injection::Plan().noFileOrigin) {
    errno = ENOTTY;
    return -1;
  }
  return kSystemCalls.ioctl(fd, request, argument);
}

int Openat(int folder, const char* path, int flags, mode_t mode) {
  if (Fails("openat", CallKind::open)) return -1;
  return kSystemCalls.openat(folder, path, flags, mode);
}
ssize_t Readlinkat(int folder, const char* path, char* buffer, std::size_t size) {
  if (Fails("readlinkat", CallKind::path)) return -1;
  return kSystemCalls.readlinkat(folder, path, buffer, size);
}
int Renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  if (Fails("renameat", CallKind::rename)) return -1;
  return kSystemCalls.renameat(fromFolder, from, toFolder, to);
}
int Unlinkat(int folder, const char* path, int flags) {
  if (Fails("unlinkat", CallKind::remove)) return -1;
  return kSystemCalls.unlinkat(folder, path, flags);
}
DIR* Fdopendir(int fd) {
  // On failure the descriptor still belongs to the caller, so nothing is released here; on success
  // the stream owns it and closedir closes it.
  if (Fails("fdopendir", CallKind::folder)) return nullptr;
  return kSystemCalls.fdopendir(fd);
}
int CloseFolder(int fd) {
  // Entered under its own name and the folder kind, so a plan for "close" alone does not match it.
  if (Fails("closeFolder", CallKind::folder)) {
    const int error = errno;
    (void)kSystemCalls.closeFolder(fd);
    injection::Released();
    errno = error;
    return -1;
  }
  return kSystemCalls.closeFolder(fd);
}

// Designated initializers must follow the declaration order of SystemCalls; an entry left out
// would not get a wrapper.
constexpr SystemCalls kFaultingCalls = {
    .open = Open,
    .read = Read,
    .pread = Pread,
    .write = Write,
    .pwrite = Pwrite,
    .lseek = Lseek,
    .ftruncate = Ftruncate,
    .fsync = Fsync,
    .fdatasync = Fdatasync,
    .syncFileRange = SyncFileRange,
    .rename = Rename,
    .unlink = Unlink,
    .close = Close,
    .flock = Flock,
    .fstat = Fstat,
    .mmap = Mmap,
    .stat = Stat,
    .fstatat = Fstatat,
    .fcntl = Fcntl,
    .readlink = Readlink,
    .opendir = Opendir,
    .readdir = Readdir,
    .closedir = Closedir,
    .statx = Statx,
    .ioctl = Ioctl,
    .openat = Openat,
    .readlinkat = Readlinkat,
    .renameat = Renameat,
    .unlinkat = Unlinkat,
    .fdopendir = Fdopendir,
    .closeFolder = CloseFolder,
};

}  // namespace

void injection::UseFaultingCalls(bool faulting) {
  // Copies the whole table; with false, calls reach the system without consulting the plan.
  systemCalls = faulting ? kFaultingCalls : kSystemCalls;
}

}  // namespace amassor::testing
