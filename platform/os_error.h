// Windows error codes that the engine's reports carry, and the one table that
// maps errno to them.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int32_t kErrorSuccess = 0;
inline constexpr int32_t kErrorFileNotFound = 2;
inline constexpr int32_t kErrorPathNotFound = 3;
inline constexpr int32_t kErrorAccessDenied = 5;
inline constexpr int32_t kErrorInvalidHandle = 6;
inline constexpr int32_t kErrorGenFailure = 31;  // "device not functioning"
inline constexpr int32_t kErrorSharingViolation = 32;
inline constexpr int32_t kErrorLockViolation = 33;
inline constexpr int32_t kErrorNotSupported = 50;  // the file system cannot lock at all
inline constexpr int32_t kErrorFileExists = 80;
inline constexpr int32_t kErrorInvalidParameter = 87;  // an open mode outside the table
inline constexpr int32_t kErrorDiskFull = 112;
inline constexpr int32_t kErrorNotLocked = 158;  // unlocking a range this handle does not hold
inline constexpr int32_t kErrorFileTooLarge = 223;

// What the failed call was doing: EACCES and EAGAIN mean a lock conflict on a
// lock call and a permission problem elsewhere.
enum class ErrnoContext { kFile, kLock, kShareLock };

int32_t WindowsCodeFromErrno(int err, ErrnoContext context = ErrnoContext::kFile);

}  // namespace platform
