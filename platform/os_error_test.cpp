#include "platform/os_error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(OsError, ErrnoMapsToTheWindowsCodeOfItsContext) {
  using C = ErrnoContext;
  struct Case {
    int err;
    C context;
    int32_t code;
  } cases[] = {
      {0, C::kFile, 0},
      {ENOENT, C::kFile, 2},
      {ENOTDIR, C::kFile, 3},
      {EACCES, C::kFile, 5},
      {EPERM, C::kFile, 5},
      {EROFS, C::kFile, 5},
      {EISDIR, C::kFile, 5},
      {EBADF, C::kFile, 6},
      {EBADF, C::kLock, 6},
      {EACCES, C::kLock, 33},
      {EAGAIN, C::kLock, 33},
      {EACCES, C::kShareLock, 32},
      {EAGAIN, C::kShareLock, 32},
      {EAGAIN, C::kFile, 31},
      {ENOSPC, C::kFile, 112},
      {EDQUOT, C::kFile, 112},
      {EFBIG, C::kFile, 112},
      {EEXIST, C::kFile, 80},
      {EIO, C::kFile, 31},
      // Only a file system that cannot lock at all answers these.
      {EINVAL, C::kLock, 50},
      {ENOLCK, C::kLock, 50},
      {EOPNOTSUPP, C::kLock, 50},
      {ENOLCK, C::kShareLock, 50},
      {EINVAL, C::kFile, 31},
      {ENOLCK, C::kFile, 31},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowsCodeFromErrno(c.err, c.context), c.code)
        << "errno " << c.err << " context " << static_cast<int>(c.context);
  }
}

}  // namespace
}  // namespace platform
