#include "engine/services/disk_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/services/engine_error.h"
#include "engine/services/error_recorder_test.h"
#include "engine/services/stepping_clock_test.h"
#include "platform/code_pages.h"
#include "platform/fault_injection.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;
using testing::SteppingClock;

constexpr uint8_t kSharedReadWrite = 0x42;
constexpr uint8_t kReadWrite = 0x02;  // compatible sharing: locking off

// Clears armed faults however the test ends.
struct FaultScope {
  ~FaultScope() { platform::ClearFaults(); }
};

TEST(DiskFileConstruction, ExpandsUpperCasesAndSetsTheDefaults) {
  TempFolder folder;
  WriteWholeFile(folder.Path("there.dbf"), "x");
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string name;
    uint8_t mode;
    std::string fileName;
    bool lockingEnabled, readOnly, existed;
  } cases[] = {
      {"Sub/Catalog.dbf", 0x00, platform::AnsiUpper(cwd + "/Sub/Catalog.dbf"), false, true, false},
      {folder.Path("there.dbf"), kReadWrite, platform::AnsiUpper(folder.Path("there.dbf")), false,
       false, true},
      // Names the caller made complete are kept as given, upper-cased.
      {"\\\\server\\share\\orders.dbf", 0x08, "\\\\SERVER\\SHARE\\ORDERS.DBF", false, true, false},
      {"ab:cd.dbf", 0x10, "AB:CD.DBF", true, true, false},
      {"x.dbf", kSharedReadWrite, platform::AnsiUpper(cwd + "/x.dbf"), true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskFile file(c.name, c.mode);
    EXPECT_EQ(file.fileName, c.fileName);
    EXPECT_EQ(file.openMode, c.mode);
    EXPECT_EQ(file.lockingEnabled, c.lockingEnabled);
    EXPECT_EQ(file.readOnly, c.readOnly);
    EXPECT_EQ(file.existedAtStart, c.existed);
    EXPECT_EQ(file.kindTag, 8192);
    EXPECT_TRUE(file.closed);
    EXPECT_TRUE(file.autoLock);
    EXPECT_EQ(file.handle, platform::kNoHandle);
    EXPECT_EQ(file.wholeFileLength, 0xFFFFFFFFu);
    EXPECT_EQ(file.lockProtocol, 0);
    EXPECT_EQ(file.fileLockBase, 0x40000000u);
    EXPECT_EQ(file.recordLockBase, 0x7FFFFFFEu);
    EXPECT_EQ(file.fileLockLength, 0x3FFFFFFFu);
  }
}

TEST(DiskFileConstruction, FileMarkedReadOnlyOnDiskOpensForReading) {
  TempFolder folder;
  const std::string path = folder.Path("locked.dbf");
  WriteWholeFile(path, "abc");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  DiskFile file(path, kSharedReadWrite);
  EXPECT_EQ(file.openMode, 0x40);
  EXPECT_TRUE(file.readOnly);
  ASSERT_TRUE(file.Open());
  char buffer[3];
  EXPECT_TRUE(file.Read(0, buffer, 3));
  ErrorRecorder recorder;
  EXPECT_FALSE(file.Truncate(0));
  EXPECT_EQ(file.lastError, 5);
}

TEST(DiskFileConstruction, PathsLongerThan259CharactersStillWork) {
  TempFolder folder;
  std::string path = folder.path();
  while (path.size() < 400) path += "/folder1234";
  std::filesystem::create_directories(path);
  path += "/catalog.dbf";
  DiskFile file(path, kSharedReadWrite);
  EXPECT_EQ(file.fileName, platform::AnsiUpper(path));
  ASSERT_TRUE(file.Create());
  ASSERT_TRUE(file.Write(0, "long", 4));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadWholeFile(path), "long");
}

TEST(DiskFileTransfer, OffsetMinusOneMeansPositionAndTransfersMoveIt) {
  TempFolder folder;
  const std::string path = folder.Path("t.dat");
  DiskFile file(path, kReadWrite);
  ASSERT_TRUE(file.Create());
  EXPECT_EQ(file.position, 0);
  ASSERT_TRUE(file.Write(0, "hello", 5));
  EXPECT_EQ(file.position, 5);
  ASSERT_TRUE(file.Write(-1, " world", 6));
  EXPECT_EQ(file.position, 11);
  EXPECT_EQ(file.writeCount, 2);
  EXPECT_EQ(file.lastCount, 6);
  EXPECT_TRUE(file.dirty);

  char buffer[4] = {};
  ASSERT_TRUE(file.Read(2, buffer, 3));
  EXPECT_EQ(std::string(buffer, 3), "llo");
  EXPECT_EQ(file.position, 5);
  ASSERT_TRUE(file.Read(-1, buffer, 3));
  EXPECT_EQ(std::string(buffer, 3), " wo");
  EXPECT_EQ(file.position, 8);
  EXPECT_EQ(file.readCount, 2);

  EXPECT_EQ(file.FileSize(), 11);
  EXPECT_EQ(file.position, 8);  // the size leaves the position alone
  ASSERT_TRUE(file.Truncate(-1));
  EXPECT_EQ(file.FileSize(), 8);
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadWholeFile(path), "hello wo");
}

TEST(DiskFileTransfer, ReadPastTheEndAnswers221UnreportedAndStillMoves) {
  TempFolder folder;
  const std::string path = folder.Path("ten.dat");
  WriteWholeFile(path, "0123456789");
  DiskFile file(path, kReadWrite);
  ASSERT_TRUE(file.Open());
  ErrorRecorder recorder;
  struct Case {
    int32_t offset, count, lastCount;
  } cases[] = {{8, 5, 2}, {10, 4, 0}, {20, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    char buffer[8];
    EXPECT_FALSE(file.Read(c.offset, buffer, c.count));
    EXPECT_EQ(file.lastError, 221);
    EXPECT_EQ(file.lastCount, c.lastCount);
    EXPECT_EQ(file.position, c.offset + c.count);
  }
  EXPECT_EQ(file.readCount, 3);
  EXPECT_TRUE(ErrorRecorder::Reports().empty());
}

TEST(DiskFileTransfer, ImpossibleOffsetsAndCountsAreReportedAndMoveNothing) {
  TempFolder folder;
  const std::string path = folder.Path("t.dat");
  WriteWholeFile(path, "0123456789");
  DiskFile file(path, kReadWrite);
  ASSERT_TRUE(file.Open());
  file.position = 4;
  ErrorRecorder recorder;
  char buffer[4];
  EXPECT_FALSE(file.Read(-2, buffer, 1));
  EXPECT_EQ(file.lastError, 131);
  EXPECT_FALSE(file.Write(0, buffer, -1));
  EXPECT_EQ(file.lastError, 87);
  EXPECT_FALSE(file.Write(0x7FFFFFFE, buffer, 4));
  EXPECT_EQ(file.lastError, 223);
  EXPECT_FALSE(file.Truncate(-3));
  EXPECT_EQ(file.lastError, 131);
  EXPECT_EQ(file.position, 4);
  EXPECT_EQ(ErrorRecorder::Reports(), (std::vector<RecordedError>{
                                          {131, 1101, true, file.DiskName()},
                                          {87, 1102, true, file.DiskName()},
                                          {223, 1102, true, file.DiskName()},
                                          {131, 1109, true, file.DiskName()},
                                      }));
  EXPECT_EQ(ReadWholeFile(path), "0123456789");
}

TEST(DiskFileTruncate, RefusedWhenReadOnlyOrSharedWithoutTheWholeFileLock) {
  TempFolder folder;
  const std::string path = folder.Path("Orders.dbf");
  WriteWholeFile(path, "0123456789");
  {
    ErrorRecorder recorder;
    DiskFile reader(path, 0x40);
    ASSERT_TRUE(reader.Open());
    EXPECT_FALSE(reader.Truncate(0));
    EXPECT_EQ(reader.lastError, 5);
    // Closed first: a second object on the path would share its handle.
    ASSERT_TRUE(reader.Close());

    DiskFile shared(path, kSharedReadWrite);
    ASSERT_TRUE(shared.Open());
    EXPECT_FALSE(shared.Truncate(4));
    EXPECT_EQ(ErrorRecorder::Reports(), (std::vector<RecordedError>{
                                            {5, 1109, true, path},
                                            {5, 1109, true, path},
                                        }));
    ASSERT_TRUE(shared.LockAllBytes());
    EXPECT_TRUE(shared.wholeFileLocked);
    EXPECT_TRUE(shared.Truncate(4));
    EXPECT_EQ(shared.FileSize(), 4);
    ASSERT_TRUE(shared.Unlock());
    EXPECT_FALSE(shared.Truncate(2));
  }
  // The default handler raises the engine's message, naming the file as it
  // is on disk.
  DiskFile shared(path, kSharedReadWrite);
  ASSERT_TRUE(shared.Open());
  try {
    shared.Truncate(0);
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Vestrel Error 5, SubCode 1109  " + path);
  }
  EXPECT_EQ(ReadWholeFile(path), "0123");
}

TEST(DiskFileFlush, ClosedObjectWithUnwrittenDataAnswersFalseSilently) {
  TempFolder folder;
  DiskFile file(folder.Path("f.dat"), kReadWrite);
  ASSERT_TRUE(file.Create());
  EXPECT_TRUE(file.Flush());  // nothing written
  ASSERT_TRUE(file.Write(0, "abc", 3));
  ASSERT_TRUE(file.Close());
  EXPECT_TRUE(file.dirty);
  ErrorRecorder recorder;
  EXPECT_FALSE(file.Flush());
  EXPECT_TRUE(ErrorRecorder::Reports().empty());
}

TEST(DiskFileLock, OneRangePerObject) {
  TempFolder folder;
  const std::string path = folder.Path("l.dbf");
  WriteWholeFile(path, "data");
  ErrorRecorder recorder;

  DiskFile unshared(path, kReadWrite);
  ASSERT_TRUE(unshared.Open());
  EXPECT_FALSE(unshared.LockRegion(10, 1));
  EXPECT_EQ(unshared.lastError, 1);
  EXPECT_TRUE(unshared.LockAllBytes());  // nothing to lock
  ASSERT_TRUE(unshared.Close());

  DiskFile file(path, kSharedReadWrite);
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.LockRegion(0x40000010, 1));
  // The same range again takes no second system lock (which this handle
  // would refuse as overlapping).
  EXPECT_TRUE(file.LockRegion(0x40000010, 1));
  EXPECT_FALSE(file.LockRegion(0x40000011, 1));
  EXPECT_EQ(file.lastError, 33);
  // The refused range leaves the first one held.
  EXPECT_TRUE(file.rangeLocked);
  EXPECT_EQ(file.lockOffset, 0x40000010u);

  platform::Handle other = platform::kNoHandle;
  ASSERT_EQ(platform::OpenFile(path, kSharedReadWrite, &other), 0);
  EXPECT_EQ(platform::LockRange(other, 0x40000010, 1), 33);
  ASSERT_TRUE(file.Unlock());
  EXPECT_FALSE(file.rangeLocked);
  EXPECT_EQ(platform::LockRange(other, 0x40000010, 1), 0);
  platform::CloseFile(other);
  EXPECT_TRUE(ErrorRecorder::Reports().empty());
}

TEST(DiskFileLock, ProtocolsSetTheirBases) {
  struct Case {
    uint8_t protocol;
    uint32_t fileBase, recordBase, fileLength;
  } cases[] = {
      {0, 0x40000000, 0x7FFFFFFE, 0x3FFFFFFF},
      {1, 0x40000000, 0xEFFFFFFF, 0xB0000000},
      {2, 1000000000, 1000000000, 1000000000},
      {7, 1000000000, 1000000000, 1000000000},  // unknown: the bases stay
      {3, 0x40000000, 0x7FFFFFFE, 0x3FFFFFFF},
  };
  DiskFile file("p.dbf", kSharedReadWrite);
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.protocol});
    file.SetLockProtocol(c.protocol);
    EXPECT_EQ(file.lockProtocol, c.protocol);
    EXPECT_EQ(file.fileLockBase, c.fileBase);
    EXPECT_EQ(file.recordLockBase, c.recordBase);
    EXPECT_EQ(file.fileLockLength, c.fileLength);
  }
}

TEST(DiskFileRetry, FailedReadIsRetriedThenReportedOnce) {
  TempFolder folder;
  const std::string path = folder.Path("r.dat");
  WriteWholeFile(path, "0123456789");
  DiskFile file(path, kReadWrite);
  ASSERT_TRUE(file.Open());
  FaultScope faults;
  SteppingClock clock;
  char buffer[4];
  {
    // A passing failure heals within the window: nothing is reported.
    ErrorRecorder recorder;
    platform::InjectFault(platform::FaultOp::kRead, 1, 31, 2);
    EXPECT_TRUE(file.Read(0, buffer, 4));
    EXPECT_EQ(file.position, 4);

    platform::InjectFault(platform::FaultOp::kRead, 1, 31, -1);
    EXPECT_FALSE(file.Read(5, buffer, 4));
    EXPECT_EQ(file.lastError, 31);
    EXPECT_EQ(file.lastCount, -1);
    EXPECT_EQ(file.position, 4);
    EXPECT_EQ(file.readCount, 1);
    EXPECT_EQ(ErrorRecorder::Reports(), (std::vector<RecordedError>{{31, 1101, true, path}}));
  }
  try {
    file.Read(5, buffer, 4);
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Vestrel Error 31, SubCode 1101  " + path);
  }
}

// Failures inside an operation's own flush or open are reported once, and a
// failure is never answered as success.
TEST(DiskFileRetry, InnerFailuresAreReportedOnceAndNotAsSuccess) {
  TempFolder folder;
  const std::string path = folder.Path("m.dat");
  FaultScope faults;
  SteppingClock clock;
  ErrorRecorder recorder;

  DiskFile created(path, kSharedReadWrite);
  platform::InjectFault(platform::FaultOp::kOpen, 1, 5);
  EXPECT_FALSE(created.Create());
  EXPECT_EQ(created.lastError, 5);
  EXPECT_TRUE(created.closed);

  DiskFile file(path, kSharedReadWrite);
  ASSERT_TRUE(file.Open());
  file.SetFlushPolicy(1);
  platform::InjectFault(platform::FaultOp::kFlush, 1, 31);
  EXPECT_FALSE(file.Write(0, "abc", 3));
  EXPECT_FALSE(file.dirty);

  // Flush on unlock goes well, but the unlock failed: that is the answer.
  file.SetFlushPolicy(3);
  ASSERT_TRUE(file.LockRegion(0x40000000, 1));
  ASSERT_TRUE(file.Write(0, "def", 3));
  platform::InjectFault(platform::FaultOp::kUnlock, 1, 31, -1);
  EXPECT_FALSE(file.Unlock());
  EXPECT_EQ(file.lastError, 31);
  EXPECT_FALSE(file.rangeLocked);
  EXPECT_FALSE(file.dirty);
  EXPECT_EQ(ErrorRecorder::Reports(), (std::vector<RecordedError>{
                                          {5, 1107, true, path},
                                          {31, 1111, true, path},
                                          {31, 1114, true, path},
                                      }));
}

TEST(DiskFileRetry, SuppressedFailuresAnswerTrueAndKeepTheCode) {
  TempFolder folder;
  DiskFile file(folder.Path("missing.dat"), kReadWrite);
  ErrorRecorder recorder;
  ++file.reportSuppress;
  EXPECT_TRUE(file.Open());
  EXPECT_EQ(file.lastError, 2);
  EXPECT_TRUE(file.closed);
  EXPECT_EQ(file.FileSize(), -1);
  --file.reportSuppress;
  EXPECT_EQ(file.FileSize(), -1);
  EXPECT_EQ(ErrorRecorder::Reports(),
            (std::vector<RecordedError>{{6, 1105, true, file.DiskName()}}));
}

}  // namespace
}  // namespace vestrel
