// The table from errno values to the result codes.
#include "platform/posix/errno_codes.h"

#include <cerrno>

namespace amassor {

// The caller must hand over errno right after the failed call, before a cleanup such as closedir
// can overwrite it.
IoResult IoResultFromErrno(int error, IoResult otherwise) {
  // File::OpenOwnRegular relies on the ELOOP row: it turns kIoPathNotFound into kIoAccessDenied to
  // refuse a link.
  static constexpr SystemErrorCode<int> kTable[] = {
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
  // EINVAL has no row, so File::Truncate reports it as kIoWriteFault and File::SeekEnd as
  // kIoReadFault.
  return LookUpSystemError(kTable, error, otherwise);
}

}  // namespace amassor
