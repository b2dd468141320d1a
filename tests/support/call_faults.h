// Fault injection at the system-call edge, on every backend: while a SystemCallFaults lives, the
// file layer's system-call table counts every call and fails or shortens the calls a plan names.
// The plan and the counting are the same everywhere; each backend's injector
// (support/<backend>/system_call_faults.cpp) only installs its table and gives a failure its own
// error value (an errno, a Windows error).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace amassor::testing {

// How a call fails, whatever the system calls it.
enum class CallError {
  automatic,     // the plan leaves it open: a full disk for a call that writes, a device fault else
  diskFull,      // ENOSPC; ERROR_DISK_FULL
  deviceFault,   // EIO; ERROR_READ_FAULT
  accessDenied,  // EACCES; ERROR_ACCESS_DENIED
  fileNotFound,  // ENOENT; ERROR_FILE_NOT_FOUND
  pathNotFound,  // ENOTDIR; ERROR_PATH_NOT_FOUND
  interrupted,   // EINTR (made again by the file layer); ERROR_OPERATION_ABORTED
};

// What a call does, whatever the system calls it: lets a plan count the calls of one kind on
// every backend ("the second write").
enum class CallKind {
  any,      // in a plan: every call counts
  open,     // open, openat; CreateFileW, OpenRelative
  read,     // read, pread; ReadFile
  write,    // write, pwrite; WriteFile
  seek,     // lseek; SetFilePointerEx
  resize,   // ftruncate; SetEndOfFile
  sync,     // fsync, fdatasync, sync_file_range; FlushFileBuffers
  lock,     // flock; LockFileEx, UnlockFileEx
  status,   // stat, fstat, fstatat, statx; GetFileInformationByHandle, GetFileSizeEx, GetFileType,
            // GetSecurityInfo, GetFileInformationByHandleEx
  rename,   // rename, renameat; MoveFileExW, RenameRelative
  remove,   // unlink, unlinkat; DeleteFileW, SetFileInformationByHandle
  close,    // close; CloseHandle
  folder,   // opendir, fdopendir, readdir, closedir, closeFolder; FindFirstFileExW, FindNextFileW,
            // FindClose, GetFileInformationByHandleEx (a folder's listing), CloseFolder
  path,     // readlink, readlinkat; GetFinalPathNameByHandleW, DeviceIoControl (a link's target)
  map,      // mmap
  control,  // fcntl, ioctl
};

struct CallFaults {
  int failAt = 0;              // the call, counted from 1, that fails; 0: none
  bool failLater = false;      // every (counted) call after failAt fails too (a vanished disk)
  const char* only = nullptr;  // failAt counts only the calls of this system name ("write",
                               // "WriteFile", ...)
  CallKind onlyKind = CallKind::any;       // failAt counts only the calls of this kind
  CallError error = CallError::automatic;  // how a failed call fails
  bool shortTransfers = false;             // reads and writes move at most half the bytes asked for
  std::function<void()> whenFailed = nullptr;  // called as the call at failAt fails (what another
                                               // program does at that moment)
  // POSIX only (see kInjectorCan; a test that needs one skips where the backend cannot):
  bool interruptEach = false;  // every call first fails with EINTR, then is made
  bool killInstead = false;    // the call at failAt raises SIGKILL in its place: the process
                               // dies there, as a killed program or a crash leaves its files
  bool noFileOrigin = false;   // the file system keeps neither birth times nor inode
                               // generations (statx gives no birth time, the generation's
                               // ioctl is not known)
};

// What this build's injector can do beyond the portable plan.
struct InjectorAbilities {
  bool interrupt;       // interruptEach
  bool kill;            // killInstead
  bool hideFileOrigin;  // noFileOrigin
};
extern const InjectorAbilities kInjectorCan;

class SystemCallFaults {
 public:
  // A plan asking for what the backend cannot do (see kInjectorCan) fails the test.
  explicit SystemCallFaults(const CallFaults& faults = {});
  ~SystemCallFaults();  // the system's own calls again
  SystemCallFaults(const SystemCallFaults&) = delete;
  SystemCallFaults& operator=(const SystemCallFaults&) = delete;

  // The calls made so far (interruptions not counted), by their system names: "open", "write",
  // "CreateFileW", ...
  const std::vector<std::string>& calls() const;
  // The kinds of those calls, in the same order.
  const std::vector<CallKind>& kinds() const;
  // How many calls were failed.
  int failures() const;
};

}  // namespace amassor::testing
