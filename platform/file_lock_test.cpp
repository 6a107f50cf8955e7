// Byte-range and share-mode locks, between two processes and between two
// opens in one process.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/child_process_test.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/temp_folder_test.h"

namespace platform {
namespace {

using testing::ChildHolder;
using testing::ReadWholeFile;
using testing::TempFolder;
using testing::WriteWholeFile;

constexpr uint8_t kShared = kShareDenyNone | kAccessReadWrite;

struct OpenHandle {
  Handle h = kNoHandle;
  ~OpenHandle() {
    if (h != kNoHandle) CloseFile(h);
  }
};

// A child that opens `path` with `mode` and, when that worked, locks the
// range; its code is the first failure or 0.
std::function<int32_t()> OpenAndLock(const std::string& path, uint8_t mode, uint32_t offset,
                                     uint32_t length) {
  return [=]() -> int32_t {
    Handle h = kNoHandle;
    if (int32_t code = OpenFile(path, mode, &h)) return code;
    return length == 0 ? 0 : LockRange(h, offset, length);
  };
}

std::function<int32_t()> OpenOnly(const std::string& path, uint8_t mode) {
  return OpenAndLock(path, mode, 0, 0);
}

class FileLock : public ::testing::Test {
 protected:
  void SetUp() override { WriteWholeFile(path, "0123456789"); }
  TempFolder folder;
  std::string path = folder.Path("t.dbf");
};

TEST_F(FileLock, RangeHeldByAnotherProcessRefusesUntilItLetsGo) {
  ChildHolder child(OpenAndLock(path, kShared, 0x40000000, 0x3FFFFFFF));
  ASSERT_EQ(child.code(), 0);
  OpenHandle f;
  ASSERT_EQ(OpenFile(path, kShared, &f.h), 0);
  EXPECT_EQ(LockRange(f.h, 0x40000000, 0x3FFFFFFF), kErrorLockViolation);
  EXPECT_EQ(LockRange(f.h, 0x7FFFFFFE, 1), kErrorLockViolation);  // last byte of it
  EXPECT_EQ(LockRange(f.h, 0x7FFFFFFF, 1), 0);                    // just past it
  child.Release();
  EXPECT_EQ(LockRange(f.h, 0x40000000, 0x3FFFFFFF), 0);
}

TEST_F(FileLock, LengthFFFFFFFFIsALengthNotToTheEnd) {
  ChildHolder child(OpenAndLock(path, kShared, 0, 0xFFFFFFFF));
  ASSERT_EQ(child.code(), 0);
  OpenHandle f;
  ASSERT_EQ(OpenFile(path, kShared, &f.h), 0);
  EXPECT_EQ(LockRange(f.h, 0xFFFFFFFE, 1), kErrorLockViolation);
  EXPECT_EQ(LockRange(f.h, 0xFFFFFFFF, 1), 0);
}

TEST_F(FileLock, TwoOpensInOneProcessConflictAndClosingAnotherKeepsTheLock) {
  OpenHandle a, b, c;
  ASSERT_EQ(OpenFile(path, kShared, &a.h), 0);
  ASSERT_EQ(OpenFile(path, kShared, &b.h), 0);
  ASSERT_EQ(LockRange(a.h, 0, 32), 0);
  EXPECT_EQ(LockRange(b.h, 16, 1), kErrorLockViolation);

  // Closing another open of the same file drops no lock of `a` (the trap of
  // classic POSIX record locks).
  ASSERT_EQ(CloseFile(b.h), 0);
  b.h = kNoHandle;
  ChildHolder child(OpenAndLock(path, kShared, 0, 1));
  EXPECT_EQ(child.code(), kErrorLockViolation);
  ASSERT_EQ(OpenFile(path, kShared, &c.h), 0);
  EXPECT_EQ(LockRange(c.h, 0, 1), kErrorLockViolation);
}

TEST_F(FileLock, OneHandleHoldsDisjointRangesAndUnlocksOnlyWhatItHolds) {
  OpenHandle f, other;
  ASSERT_EQ(OpenFile(path, kShared, &f.h), 0);
  ASSERT_EQ(OpenFile(path, kShared, &other.h), 0);
  ASSERT_EQ(LockRange(f.h, 0, 0xFFFFFFFF), 0);
  // As on Windows, a handle cannot lock over a range it already holds...
  EXPECT_EQ(LockRange(f.h, 0, 32), kErrorLockViolation);
  EXPECT_EQ(LockRange(f.h, 0, 0xFFFFFFFF), kErrorLockViolation);
  // ...and unlocks exactly the ranges it holds, so a stray unlock of the
  // header bytes cannot open a hole in the whole-file lock.
  EXPECT_EQ(UnlockRange(f.h, 0, 32), kErrorNotLocked);
  EXPECT_EQ(LockRange(other.h, 0, 1), kErrorLockViolation);
  EXPECT_EQ(UnlockRange(f.h, 0, 0xFFFFFFFF), 0);
  EXPECT_EQ(UnlockRange(f.h, 0, 0xFFFFFFFF), kErrorNotLocked);
  EXPECT_EQ(LockRange(other.h, 0, 1), 0);

  EXPECT_EQ(LockRange(f.h, 100, 10), 0);
  EXPECT_EQ(LockRange(f.h, 110, 10), 0);  // touching, not overlapping
  EXPECT_EQ(UnlockRange(f.h, 100, 10), 0);
  EXPECT_EQ(LockRange(other.h, 105, 1), 0);
  EXPECT_EQ(LockRange(other.h, 115, 1), kErrorLockViolation);
}

TEST_F(FileLock, ReadOnlyHandleLocksWithReadLocks) {
  OpenHandle reader, writer;
  ASSERT_EQ(OpenFile(path, kShareDenyNone | kAccessRead, &reader.h), 0);
  ASSERT_EQ(OpenFile(path, kShared, &writer.h), 0);
  ASSERT_EQ(LockRange(reader.h, 0x7FFFFFFE, 1), 0);
  EXPECT_EQ(LockRange(writer.h, 0x7FFFFFFE, 1), kErrorLockViolation);
  ASSERT_EQ(UnlockRange(reader.h, 0x7FFFFFFE, 1), 0);
  EXPECT_EQ(LockRange(writer.h, 0x7FFFFFFE, 1), 0);
}

TEST_F(FileLock, RangeOverTheShareByteLeavesTheShareLockInForce) {
  OpenHandle f, g;
  ASSERT_EQ(OpenFile(path, kShared, &f.h), 0);
  ASSERT_EQ(LockRange(f.h, 0xFFFFFFFF, 0xFFFFFFFF), 0);
  {
    // Another deny-none open still gets in; the range itself is held.
    ChildHolder child(OpenAndLock(path, kShared, 0xFFFFFFFF, 1));
    EXPECT_EQ(child.code(), kErrorLockViolation);
  }
  ASSERT_EQ(UnlockRange(f.h, 0xFFFFFFFF, 0xFFFFFFFF), 0);
  // The unlock did not take the share lock with it.
  EXPECT_EQ(OpenFile(path, kShareExclusive | kAccessReadWrite, &g.h), kErrorSharingViolation);
}

TEST_F(FileLock, WriteOnlyOpenOfAnUnreadableFileStillKeepsExclusiveOpensOut) {
  chmod(folder.path().c_str(), 0755);
  chmod(path.c_str(), 0222);
  ChildHolder child([&]() -> int32_t {
    if (setgid(65534) != 0 || setuid(65534) != 0) return -2;
    Handle h = kNoHandle;
    return OpenFile(path, kShareDenyNone | kAccessWrite, &h);
  });
  ASSERT_EQ(child.code(), 0);
  OpenHandle f;
  EXPECT_EQ(OpenFile(path, kShareExclusive | kAccessReadWrite, &f.h), kErrorSharingViolation);
  EXPECT_EQ(CreateFile(path, &f.h), kErrorSharingViolation);
}

TEST_F(FileLock, ShareModesBetweenTwoProcesses) {
  constexpr uint8_t kRead = kAccessRead;
  constexpr uint8_t kWrite = kAccessWrite;
  constexpr uint8_t kBoth = kAccessReadWrite;
  struct Case {
    uint8_t held;
    uint8_t asked;
    int32_t code;
  } cases[] = {
      {kShareDenyNone | kBoth, kShareDenyNone | kBoth, 0},
      {kShareDenyNone | kRead, kShareDenyNone | kWrite, 0},
      {kShareDenyNone | kWrite, kShareDenyNone | kRead, 0},
      {kShareDenyNone | kBoth, kShareExclusive | kBoth, kErrorSharingViolation},
      {kShareExclusive | kBoth, kShareDenyNone | kBoth, kErrorSharingViolation},
      {kShareExclusive | kBoth, kShareDenyNone | kRead, kErrorSharingViolation},
      {kShareDenyNone | kWrite, kShareExclusive | kBoth, kErrorSharingViolation},
      {kShareCompat | kBoth, kShareCompat | kBoth, kErrorSharingViolation},
      {kShareDenyWrite | kBoth, kShareDenyRead | kBoth, kErrorSharingViolation},
      {kShareCompat | kWrite, kShareDenyNone | kRead, kErrorSharingViolation},
      {kShareExclusive | kRead, kShareExclusive | kBoth, kErrorSharingViolation},
      {kShareDenyNone | kRead, kShareExclusive | kBoth, kErrorSharingViolation},
      // An open without write access that denies sharing excludes shared
      // opens too: its share lock is taken through a writable descriptor.
      {kShareExclusive | kRead, kShareDenyNone | kBoth, kErrorSharingViolation},
      {kShareExclusive | kRead, kShareDenyNone | kRead, kErrorSharingViolation},
      {kShareDenyWrite | kRead, kShareDenyNone | kWrite, kErrorSharingViolation},
      {kShareDenyNone | kBoth, kShareExclusive | kRead, kErrorSharingViolation},
      {kShareDenyNone | kRead, kShareDenyRead | kRead, kErrorSharingViolation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "held 0x" << std::hex << int{c.held} << ", asked 0x" << int{c.asked});
    ChildHolder child(OpenOnly(path, c.held));
    ASSERT_EQ(child.code(), 0);
    OpenHandle f;
    EXPECT_EQ(OpenFile(path, c.asked, &f.h), c.code);
    EXPECT_EQ(f.h != kNoHandle, c.code == 0);
  }
}

// Where the user may not write the file, an exclusive open without write
// access still opens, but can hold only a read lock: it keeps out opens that
// deny sharing, and not shared ones (the gap written down in file_io.h).
TEST_F(FileLock, ExclusiveReadOnlyOpenOfAFileTheUserMayNotWriteKeepsOnlyExclusiveOpensOut) {
  chmod(folder.path().c_str(), 0755);
  chmod(path.c_str(), 0444);
  ChildHolder child([&]() -> int32_t {
    if (setgid(65534) != 0 || setuid(65534) != 0) return -2;
    Handle h = kNoHandle;
    return OpenFile(path, kShareExclusive | kAccessRead, &h);
  });
  ASSERT_EQ(child.code(), 0);
  OpenHandle f, g;
  EXPECT_EQ(OpenFile(path, kShareExclusive | kAccessReadWrite, &f.h), kErrorSharingViolation);
  EXPECT_EQ(OpenFile(path, kShareDenyNone | kAccessRead, &g.h), 0);
}

// The second descriptor goes with the handle.
TEST_F(FileLock, ClosingAnExclusiveReadOnlyOpenLetsOthersIn) {
  OpenHandle reader;
  ASSERT_EQ(OpenFile(path, kShareExclusive | kAccessRead, &reader.h), 0);
  {
    ChildHolder child(OpenOnly(path, kShared));
    EXPECT_EQ(child.code(), kErrorSharingViolation);
  }
  ASSERT_EQ(CloseFile(reader.h), 0);
  reader.h = kNoHandle;
  ChildHolder child(OpenOnly(path, kShared));
  EXPECT_EQ(child.code(), 0);
}

TEST_F(FileLock, ExclusiveOpenWorksAgainOnceTheOtherProgramClosed) {
  {
    ChildHolder child(OpenOnly(path, kShared));
    ASSERT_EQ(child.code(), 0);
    OpenHandle f;
    ASSERT_EQ(OpenFile(path, kShareExclusive | kAccessReadWrite, &f.h), kErrorSharingViolation);
  }
  OpenHandle f;
  EXPECT_EQ(OpenFile(path, kShareExclusive | kAccessReadWrite, &f.h), 0);
  ChildHolder late(OpenOnly(path, kShared));
  EXPECT_EQ(late.code(), kErrorSharingViolation);
}

TEST_F(FileLock, CreateRefusesAFileAnotherProgramHasOpenAndLeavesItsBytes) {
  for (uint8_t mode : {kShared, uint8_t{kShareDenyNone | kAccessRead}, uint8_t{kShareExclusive}}) {
    SCOPED_TRACE(int{mode});
    ChildHolder child(OpenOnly(path, mode));
    ASSERT_EQ(child.code(), 0);
    OpenHandle f;
    EXPECT_EQ(CreateFile(path, &f.h), kErrorSharingViolation);
    EXPECT_EQ(f.h, kNoHandle);
    EXPECT_EQ(ReadWholeFile(path), "0123456789");
  }
  // And a created file is held exclusively until it is closed.
  OpenHandle f;
  ASSERT_EQ(CreateFile(path, &f.h), 0);
  ChildHolder child(OpenOnly(path, kShared));
  EXPECT_EQ(child.code(), kErrorSharingViolation);
}

}  // namespace
}  // namespace platform
