// The table of the file layer's system calls, filled with the system's own.
#include "platform/posix/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

namespace amassor {

namespace {

// open is variadic; the table's entry always passes the mode.
int OpenWithMode(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

}  // namespace

constexpr SystemCalls kSystemCalls = {
    OpenWithMode, ::read,  ::pread,   ::write, ::pwrite, ::lseek, ::ftruncate,
    ::fsync,      ::rename, ::unlink, ::close, ::flock,  ::fstat, ::mmap,  ::stat,
};

SystemCalls systemCalls = kSystemCalls;

}  // namespace amassor
