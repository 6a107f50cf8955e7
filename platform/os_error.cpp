// The one table from errno to the Windows error codes that reports carry.
#include "platform/os_error.h"

#include <cerrno>

namespace platform {

int32_t WindowsCodeFromErrno(int err, ErrnoContext context) {
  switch (err) {
    case 0:
      return kErrorSuccess;
    case EACCES:
    case EAGAIN:
      // A conflicting lock answers EAGAIN or EACCES; elsewhere EACCES is a
      // permission problem and EAGAIN a passing resource shortage.
      if (context == ErrnoContext::kShareLock) return kErrorSharingViolation;
      if (context == ErrnoContext::kLock) return kErrorLockViolation;
      return err == EACCES ? kErrorAccessDenied : kErrorGenFailure;
    case ENOLCK:
    case EOPNOTSUPP:
    case EINVAL:
      // A lock call that the file system cannot carry out at all (no lock
      // manager on a network file system, no byte-range locks on a FUSE
      // file system); elsewhere these are plain failures.
      if (context != ErrnoContext::kFile) return kErrorNotSupported;
      return kErrorGenFailure;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EPERM:
    case EROFS:
    case EISDIR:  // Windows refuses to open a folder as a file with 5 too
      return kErrorAccessDenied;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // no room left for the file to grow: reported as a full disk
      return kErrorDiskFull;
    case EEXIST:
      return kErrorFileExists;
    default:
      return kErrorGenFailure;
  }
}

}  // namespace platform
