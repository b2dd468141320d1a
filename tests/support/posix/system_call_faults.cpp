// The fault-injecting system-call table. A close that is to fail (or be interrupted) still
// releases its descriptor first, as the system's close does.
#include "support/posix/system_call_faults.h"

#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/system_calls.h"
#include "support/call_record.h"

namespace amassor::testing {
namespace {

struct State {
  CallFaults plan;
  CallRecord record;
  bool interrupted = false;  // the last call was interrupted: its retry goes through
};
State state;

enum class Verdict { proceed, fail };

// Counts one call and says whether it fails; sets errno for a failure (EINTR included).
Verdict Enter(const char* name, bool writes) {  // writes: write or pwrite
  if (state.plan.interruptEach) {
    state.interrupted = !state.interrupted;
    if (state.interrupted) {
      errno = EINTR;
      return Verdict::fail;
    }
  }
  const CallFaults& p = state.plan;
  const int n = state.record.Count(name, p.only);
  if (n != 0 && p.killInstead && n == p.failAt) ::raise(SIGKILL);
  if (state.record.Fails(n, p.failAt, p.failLater)) {
    if (n == p.failAt && p.whenFailed) p.whenFailed();
    errno = p.error != 0 ? p.error : writes ? ENOSPC : EIO;
    return Verdict::fail;
  }
  return Verdict::proceed;
}

std::size_t Shortened(std::size_t size) {
  return state.plan.shortTransfers && size > 1 ? size / 2 : size;
}

int Open(const char* path, int flags, mode_t mode) {
  if (Enter("open", false) == Verdict::fail) return -1;
  return kSystemCalls.open(path, flags, mode);
}
ssize_t Read(int fd, void* buffer, std::size_t size) {
  if (Enter("read", false) == Verdict::fail) return -1;
  return kSystemCalls.read(fd, buffer, Shortened(size));
}
ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset) {
  if (Enter("pread", false) == Verdict::fail) return -1;
  return kSystemCalls.pread(fd, buffer, Shortened(size), offset);
}
ssize_t Write(int fd, const void* data, std::size_t size) {
  if (Enter("write", true) == Verdict::fail) return -1;
  return kSystemCalls.write(fd, data, Shortened(size));
}
ssize_t Pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  if (Enter("pwrite", true) == Verdict::fail) return -1;
  return kSystemCalls.pwrite(fd, data, Shortened(size), offset);
}
off_t Lseek(int fd, off_t offset, int whence) {
  if (Enter("lseek", false) == Verdict::fail) return -1;
  return kSystemCalls.lseek(fd, offset, whence);
}
int Ftruncate(int fd, off_t size) {
  if (Enter("ftruncate", false) == Verdict::fail) return -1;
  return kSystemCalls.ftruncate(fd, size);
}
int Fsync(int fd) {
  if (Enter("fsync", false) == Verdict::fail) return -1;
  return kSystemCalls.fsync(fd);
}
int Rename(const char* from, const char* to) {
  if (Enter("rename", false) == Verdict::fail) return -1;
  return kSystemCalls.rename(from, to);
}
int Unlink(const char* path) {
  if (Enter("unlink", false) == Verdict::fail) return -1;
  return kSystemCalls.unlink(path);
}
int Close(int fd) {
  if (Enter("close", false) == Verdict::fail) {
    const int error = errno;
    (void)kSystemCalls.close(fd);
    // Interrupted or failed, the descriptor is gone: a retry would close another one.
    state.interrupted = false;
    errno = error;
    return -1;
  }
  return kSystemCalls.close(fd);
}
int Flock(int fd, int operation) {
  if (Enter("flock", false) == Verdict::fail) return -1;
  return kSystemCalls.flock(fd, operation);
}
int Fstat(int fd, struct stat* st) {
  if (Enter("fstat", false) == Verdict::fail) return -1;
  return kSystemCalls.fstat(fd, st);
}
void* Mmap(void* at, std::size_t size, int protection, int flags, int fd, off_t offset) {
  if (Enter("mmap", false) == Verdict::fail) return MAP_FAILED;
  return kSystemCalls.mmap(at, size, protection, flags, fd, offset);
}
int Stat(const char* path, struct stat* st) {
  if (Enter("stat", false) == Verdict::fail) return -1;
  return kSystemCalls.stat(path, st);
}

int Fstatat(int folder, const char* path, struct stat* st, int flags) {
  if (Enter("fstatat", false) == Verdict::fail) return -1;
  return kSystemCalls.fstatat(folder, path, st, flags);
}
int Fcntl(int fd, int command, int argument) {
  if (Enter("fcntl", false) == Verdict::fail) return -1;
  return kSystemCalls.fcntl(fd, command, argument);
}
ssize_t Readlink(const char* path, char* buffer, std::size_t size) {
  if (Enter("readlink", false) == Verdict::fail) return -1;
  return kSystemCalls.readlink(path, buffer, size);
}
DIR* Opendir(const char* path) {
  if (Enter("opendir", false) == Verdict::fail) return nullptr;
  return kSystemCalls.opendir(path);
}
dirent* Readdir(DIR* folder) {
  if (Enter("readdir", false) == Verdict::fail) return nullptr;
  return kSystemCalls.readdir(folder);
}
int Closedir(DIR* folder) {
  if (Enter("closedir", false) == Verdict::fail) {
    // Failed or interrupted, the folder is released, as the system's closedir does.
    const int error = errno;
    (void)kSystemCalls.closedir(folder);
    state.interrupted = false;
    errno = error;
    return -1;
  }
  return kSystemCalls.closedir(folder);
}

int Statx(int dirFd, const char* path, int flags, unsigned mask, struct statx* st) {
  if (Enter("statx", false) == Verdict::fail) return -1;
  const int rc = kSystemCalls.statx(dirFd, path, flags, mask, st);
#if defined(STATX_BTIME)
  if (rc == 0 && state.plan.noFileOrigin) st->stx_mask &= ~static_cast<unsigned>(STATX_BTIME);
#endif
  return rc;
}
int Ioctl(int fd, unsigned long request, void* argument) {
  if (Enter("ioctl", false) == Verdict::fail) return -1;
  if (state.plan.noFileOrigin) {
    errno = ENOTTY;
    return -1;
  }
  return kSystemCalls.ioctl(fd, request, argument);
}

constexpr SystemCalls kFaultingCalls = {
    .open = Open,
    .read = Read,
    .pread = Pread,
    .write = Write,
    .pwrite = Pwrite,
    .lseek = Lseek,
    .ftruncate = Ftruncate,
    .fsync = Fsync,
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
};

}  // namespace

SystemCallFaults::SystemCallFaults(const CallFaults& faults) {
  state = State{};
  state.plan = faults;
  systemCalls = kFaultingCalls;
}

SystemCallFaults::~SystemCallFaults() { systemCalls = kSystemCalls; }

const std::vector<std::string>& SystemCallFaults::calls() const { return state.record.calls; }

int SystemCallFaults::failures() const { return state.record.failures; }

}  // namespace amassor::testing
