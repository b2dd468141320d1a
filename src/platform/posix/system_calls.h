// The system calls of the POSIX file layer, made through one table so that tests can replace
// any of them (fail the Nth call with an errno, write short, be interrupted); the program
// itself always uses the system's own calls. And the one way a call that a signal interrupted
// (EINTR) is made again.
// platform/posix/ is written to POSIX; two things in it are Linux's alone, each with its way
// out elsewhere: /proc/self/exe for the program file's path (command_line.cpp; argv[0] resolved
// where there is no /proc) and /proc/self/fd for the folder of an open file (files.cpp's
// File::RealFolder, where the undo record is kept; elsewhere none is found and a drop keeps no
// undo record).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace amassor {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, std::size_t size);
  ssize_t (*pread)(int fd, void* buffer, std::size_t size, off_t offset);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  ssize_t (*pwrite)(int fd, const void* data, std::size_t size, off_t offset);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t size);
  int (*fsync)(int fd);
  // The file's data and what reading it needs (its length), not its other attributes; fsync
  // where the system has no such call.
  int (*fdatasync)(int fd);
  // Linux's sync_file_range (starting the write-back of a range); fails with ENOSYS elsewhere.
  int (*syncFileRange)(int fd, off_t offset, off_t length, unsigned flags);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  // Releases the descriptor whatever it reports.
  int (*close)(int fd);
  int (*flock)(int fd, int operation);
  int (*fstat)(int fd, struct stat* st);
  void* (*mmap)(void* at, std::size_t size, int protection, int flags, int fd, off_t offset);
  int (*stat)(const char* path, struct stat* st);
  int (*fstatat)(int folder, const char* path, struct stat* st, int flags);
  // fcntl with an integer argument (the status and descriptor flags).
  int (*fcntl)(int fd, int command, int argument);
  ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
  DIR* (*opendir)(const char* path);
  // nullptr at the end of the folder (errno untouched) and on a failure (errno set).
  dirent* (*readdir)(DIR* folder);
  // Releases the folder whatever it reports.
  int (*closedir)(DIR* folder);
  // statx (Linux: the file's birth time); fails with ENOSYS where the system has none.
  int (*statx)(int dirFd, const char* path, int flags, unsigned mask, struct statx* st);
  // ioctl with one pointer argument (the inode generation's FS_IOC_GETVERSION).
  int (*ioctl)(int fd, unsigned long request, void* argument);
  // The calls relative to a folder descriptor that a walk of a name makes, and the release of
  // the folder descriptors it holds (apart from close, so that a plan counting a file's closes
  // counts those alone).
  int (*openat)(int folder, const char* path, int flags, mode_t mode);
  ssize_t (*readlinkat)(int folder, const char* path, char* buffer, std::size_t size);
  int (*renameat)(int fromFolder, const char* from, int toFolder, const char* to);
  int (*unlinkat)(int folder, const char* path, int flags);
  // The folder open as `fd` as a DIR (which then owns the descriptor); nullptr on a failure.
  DIR* (*fdopendir)(int fd);
  int (*closeFolder)(int fd);
};

// The system's own calls.
extern const SystemCalls kSystemCalls;

// The calls the file layer makes: kSystemCalls unless a test put others in.
extern SystemCalls systemCalls;

// Makes `call` (a system call returning -1 on failure) again for as long as it fails with
// EINTR, and gives its last result; errno is the call's.
// (mmap's MAP_FAILED is -1 as a pointer).
template <typename Call>
auto RetryOnInterrupt(Call&& call) -> decltype(call()) {
  using Result = decltype(call());
  for (;;) {
    const Result result = call();
    bool failed;
    if constexpr (std::is_pointer_v<Result>) {
      failed = result == reinterpret_cast<Result>(std::intptr_t{-1});
    } else {
      failed = result == -1;
    }
    if (!failed || errno != EINTR) return result;
  }
}

// opendir through the table, made again while it is interrupted; nullptr on a failure (errno
// set).
inline DIR* OpenFolderRetrying(const char* path) {
  for (;;) {
    DIR* folder = systemCalls.opendir(path);
    if (folder != nullptr || errno != EINTR) return folder;
  }
}

// The folder's next entry through the table, made again while interrupted: nullptr at the end
// (errno 0) or on a failure (errno set).
inline dirent* ReadFolderRetrying(DIR* folder) {
  for (;;) {
    errno = 0;
    dirent* entry = systemCalls.readdir(folder);
    if (entry != nullptr || errno != EINTR) return entry;
  }
}

}  // namespace amassor
