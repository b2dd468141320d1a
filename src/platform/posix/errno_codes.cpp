// The table from errno values to the result codes.
#include "platform/posix/errno_codes.h"

#include <cerrno>

namespace amassor {

IoResult IoResultFromErrno(int error, IoResult otherwise) {
  struct Entry {
    int error;
    IoResult code;
  };
  static constexpr Entry kTable[] = {
      {ENOENT, kIoFileNotFound},
      {ENOTDIR, kIoPathNotFound},
      {ELOOP, kIoPathNotFound},
      {EMFILE, kIoTooManyOpenFiles},
      {ENFILE, kIoTooManyOpenFiles},
      {EACCES, kIoAccessDenied},
      {EPERM, kIoAccessDenied},
      {EROFS, kIoAccessDenied},
      {EISDIR, kIoAccessDenied},
      {ETXTBSY, kIoAccessDenied},
      {EBADF, kIoInvalidHandle},
      {EBUSY, kIoSharingViolation},
      {EWOULDBLOCK, kIoLockViolation},
      {EEXIST, kIoFileExists},
      {ENOSPC, kIoDiskFull},
      {EDQUOT, kIoDiskFull},
      {EFBIG, kIoDiskFull},
      {ENAMETOOLONG, kIoNameTooLong},
  };
  for (const Entry& e : kTable) {
    if (e.error == error) return e.code;
  }
  return otherwise;
}

}  // namespace amassor
