// DiskFile against a second process that holds the same file open or locked.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/services/disk_file.h"
#include "engine/services/error_recorder_test.h"
#include "engine/services/lock_holder_test.h"
#include "engine/services/stepping_clock_test.h"
#include "engine/services/virtual_clock_test.h"
#include "platform/fault_injection.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;
using testing::LockHolder;
using testing::TryLockElsewhere;

constexpr uint8_t kSharedReadWrite = 0x42;
constexpr uint8_t kExclusiveReadWrite = 0x12;

// The retry window runs on a virtual clock that moves only by the window's
// own pauses: its length and its pauses are checked attempt for attempt,
// however fast or slow the machine, while the lock is held for real by
// another process. Starts at the beginning and at the end of a second, and
// in the last second of a minute (the seconds field goes round).
TEST(DiskFileLockBetweenProcesses, HeldRangeFailsWith33AfterTheRetryWindow) {
  TempFolder folder;
  const std::string path = folder.Path("catalog.dbf");
  WriteWholeFile(path, "0123456789");
  LockHolder other({"hold-lock", path, "0x40000009", "1"});
  ASSERT_EQ(other.answer(), "locked");

  DiskFile file(path, kSharedReadWrite);
  ASSERT_TRUE(file.Open());
  ErrorRecorder recorder;
  struct Start {
    int second, millisecond;
  } starts[] = {{0, 0}, {0, 999}, {59, 500}};
  for (const Start& start : starts) {
    SCOPED_TRACE(start.second * 1000 + start.millisecond);
    testing::VirtualClock clock(10, 0, start.second, start.millisecond);
    EXPECT_FALSE(file.LockRegion(0x40000009, 1));
    EXPECT_EQ(file.lastError, 33);
    EXPECT_FALSE(file.rangeLocked);
    // The window ends once the seconds field has passed its start +
    // LockRetrySeconds: after more than that many seconds, and less than one
    // second and one pause more.
    EXPECT_GT(clock.elapsedMs(), LockRetrySeconds * 1000);
    EXPECT_LT(clock.elapsedMs(), (LockRetrySeconds + 1) * 1000 + 50);
    // Short pauses first, then doubling up to 50 ms, never longer.
    const std::vector<int>& pauses = clock.pauses();
    ASSERT_GT(pauses.size(), 7u);
    EXPECT_EQ(std::vector<int>(pauses.begin(), pauses.begin() + 7),
              (std::vector<int>{1, 2, 4, 8, 16, 32, 50}));
    EXPECT_EQ(std::count(pauses.begin() + 7, pauses.end(), 50),
              static_cast<std::ptrdiff_t>(pauses.size() - 7));
  }
  EXPECT_TRUE(ErrorRecorder::Reports().empty());  // the caller reports

  other.Release();
  EXPECT_TRUE(file.LockRegion(0x40000009, 1));
  EXPECT_EQ(TryLockElsewhere(path, 0x40000009, 1), 33);
}

// Byte 0 held by another program is its header lock or an append in
// progress: writing without locks beside it would overwrite its records, so
// locking stays on, and the open does not wait for the byte.
TEST(DiskFileLockBetweenProcesses, OpenProbeKeepsLockingOnWhenAnotherProgramHoldsByteZero) {
  TempFolder folder;
  const std::string path = folder.Path("probe.dbf");
  WriteWholeFile(path, "0123456789");
  ErrorRecorder recorder;
  {
    DiskFile file(path, kSharedReadWrite);
    ASSERT_TRUE(file.Open());
    EXPECT_TRUE(file.lockingEnabled);
    EXPECT_EQ(file.lockProbe, LockProbe::kFree);
    EXPECT_FALSE(file.rangeLocked);
    // The probe lets go of byte 0 again.
    EXPECT_EQ(TryLockElsewhere(path, 0, 1), 0);
  }
  LockHolder other({"hold-lock", path, "0", "32"});
  ASSERT_EQ(other.answer(), "locked");
  DiskFile file(path, kSharedReadWrite);
  testing::SteppingClock clock;
  ASSERT_TRUE(file.Open());
  // No retry window ran: waiting for the byte would change nothing.
  EXPECT_EQ(clock.readings(), 0);
  EXPECT_TRUE(file.lockingEnabled);
  EXPECT_EQ(file.lockProbe, LockProbe::kHeldElsewhere);
  EXPECT_STREQ(LockProbeName(file.lockProbe), "held elsewhere");
  EXPECT_EQ(file.lastError, 0);
  EXPECT_FALSE(file.rangeLocked);
  // Locks are taken, and the other program's bytes stay its own.
  EXPECT_TRUE(file.LockRegion(0x40000000, 1));
  EXPECT_EQ(TryLockElsewhere(path, 0x40000000, 1), 33);
  EXPECT_TRUE(file.Unlock());
  // A second object on the path takes the outcome over without probing.
  DiskFile second(path, kSharedReadWrite);
  ASSERT_TRUE(second.Open());
  EXPECT_TRUE(second.lockingEnabled);
  EXPECT_EQ(second.lockProbe, LockProbe::kHeldElsewhere);
  EXPECT_TRUE(ErrorRecorder::Reports().empty());
}

// Only a lock call that the file system cannot carry out (ENOLCK,
// EOPNOTSUPP, EINVAL: code 50) turns locking off; any other refusal keeps it.
TEST(DiskFileLockBetweenProcesses, OpenProbeTurnsLockingOffOnlyWhereTheFileSystemCannotLock) {
  TempFolder folder;
  const std::string path = folder.Path("probe.dbf");
  WriteWholeFile(path, "0123456789");
  ErrorRecorder recorder;
  struct Case {
    int32_t code;
    bool lockingEnabled;
    LockProbe probe;
  } cases[] = {
      {50, false, LockProbe::kUnsupported},
      {33, true, LockProbe::kHeldElsewhere},
      {31, true, LockProbe::kHeldElsewhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    platform::InjectFault(platform::FaultOp::kLock, 1, c.code);
    DiskFile file(path, kSharedReadWrite);
    ASSERT_TRUE(file.Open());
    platform::ClearFaults();
    EXPECT_EQ(file.lockingEnabled, c.lockingEnabled);
    EXPECT_EQ(file.lockProbe, c.probe);
    EXPECT_EQ(file.lastError, 0);
    EXPECT_EQ(file.LockRegion(0x40000000, 1), c.lockingEnabled);
    EXPECT_EQ(file.lastError, c.lockingEnabled ? 0 : 1);
  }
  // Neither read-only nor unshared files are probed.
  DiskFile reader(path, 0x40);
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.lockProbe, LockProbe::kNotRun);
  EXPECT_TRUE(ErrorRecorder::Reports().empty());
}

TEST(DiskFileLockBetweenProcesses, SharedAndExclusiveOpensRefuseEachOther) {
  TempFolder folder;
  const std::string path = folder.Path("share.dbf");
  WriteWholeFile(path, "keep");
  {
    LockHolder shared({"hold-open", path, "0x42"});
    ASSERT_EQ(shared.answer(), "opened");
    ErrorRecorder recorder;
    DiskFile exclusive(path, kExclusiveReadWrite);
    EXPECT_FALSE(exclusive.Open());
    EXPECT_EQ(exclusive.lastError, 32);
    EXPECT_TRUE(exclusive.closed);
    // Another program has it open: it is not emptied under it.
    DiskFile creator(path, kSharedReadWrite);
    EXPECT_FALSE(creator.Create());
    EXPECT_EQ(creator.lastError, 32);
    EXPECT_EQ(ReadWholeFile(path), "keep");
    EXPECT_EQ(ErrorRecorder::Reports(), (std::vector<RecordedError>{
                                            {32, 1107, true, path},
                                            {32, 1108, true, path},
                                        }));
    DiskFile alsoShared(path, kSharedReadWrite);
    EXPECT_TRUE(alsoShared.Open());
  }
  DiskFile exclusive(path, kExclusiveReadWrite);
  ASSERT_TRUE(exclusive.Open());
  LockHolder shared({"hold-open", path, "0x42"});
  EXPECT_EQ(shared.answer(), "failed 32");
}

// Objects on one path share one handle. Another object closing leaves the
// lock of the one that holds it; the holder closing releases its own lock
// before it leaves the handle to the others, so neither the remaining object
// nor another program waits for a lock that nobody holds any more.
TEST(DiskFileLockBetweenProcesses, AnObjectReleasesItsOwnLockBeforeItLetsGoOfASharedHandle) {
  TempFolder folder;
  const std::string path = folder.Path("keep.dbf");
  WriteWholeFile(path, "0123456789");
  DiskFile locker(path, kSharedReadWrite);
  DiskFile other(path, kSharedReadWrite);
  ASSERT_TRUE(locker.Open());
  ASSERT_TRUE(other.Open());
  ASSERT_TRUE(locker.LockRegion(0x40000003, 1));
  ASSERT_TRUE(other.Close());
  EXPECT_EQ(TryLockElsewhere(path, 0x40000003, 1), 33);
  EXPECT_TRUE(locker.rangeLocked);

  ASSERT_TRUE(other.Open());
  ErrorRecorder recorder;
  ASSERT_TRUE(locker.Close());
  EXPECT_FALSE(locker.rangeLocked);
  EXPECT_EQ(TryLockElsewhere(path, 0x40000003, 1), 0);
  EXPECT_TRUE(other.LockRegion(0x40000003, 1));
  EXPECT_EQ(TryLockElsewhere(path, 0x40000003, 1), 33);
  ASSERT_TRUE(other.Close());
  EXPECT_EQ(TryLockElsewhere(path, 0x40000003, 1), 0);
  EXPECT_TRUE(ErrorRecorder::Reports().empty());
}

// A program that waits for a lock held elsewhere pauses between its
// attempts. Measured in the waiting process itself: processor time against
// the time it waited (a window without pauses uses a whole core).
TEST(DiskFileLockBetweenProcesses, AProgramWaitingForALockUsesLittleProcessorTime) {
  TempFolder folder;
  const std::string path = folder.Path("wait.dbf");
  WriteWholeFile(path, "0123456789");
  DiskFile holder(path, kSharedReadWrite);
  ASSERT_TRUE(holder.Open());
  ASSERT_TRUE(holder.LockRegion(0x40000000, 1));
  LockHolder waiter({"wait-lock", path, "0x40000000", "1"});
  int code = -1;
  long cpuMs = -1, wallMs = -1;
  ASSERT_EQ(std::sscanf(waiter.answer().c_str(), "%d %ld %ld", &code, &cpuMs, &wallMs), 3)
      << waiter.answer();
  EXPECT_EQ(code, 33);
  EXPECT_GE(wallMs, 1000);
  ::testing::Test::RecordProperty("wait_cpu_ms", std::to_string(cpuMs));
  ::testing::Test::RecordProperty("wait_wall_ms", std::to_string(wallMs));
  // Typically well under 5 %; the bound leaves room for a loaded machine and
  // the sanitizers, and still fails a window that never pauses.
  EXPECT_LT(cpuMs * 4, wallMs) << cpuMs << " ms of processor time in " << wallMs << " ms";
}

}  // namespace
}  // namespace vestrel
