#include "engine/services/file_registry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/services/disk_file.h"
#include "engine/services/error_recorder_test.h"
#include "engine/services/lock_holder_test.h"
#include "engine/services/stepping_clock_test.h"
#include "platform/fault_injection.h"
#include "platform/message_pump.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;
using testing::TryLockElsewhere;

constexpr uint8_t kSharedReadWrite = 0x42;

bool DescriptorOpen(platform::Handle h) { return fcntl(h, F_GETFD) != -1; }

// Runs the end-of-program step and starts the registry again afterwards, so
// that later tests in the same process find it running.
struct EndOfProgram {
  void Run() { StopFileRegistry(); }
  ~EndOfProgram() { StartFileRegistry(); }
};

TEST(OpenFileRegistry, ObjectsOnOnePathShareOneHandle) {
  TempFolder folder;
  WriteWholeFile(folder.Path("catalog.dbf"), "0123456789");
  DiskFile first(folder.Path("catalog.dbf"), kSharedReadWrite);
  // Another spelling of the name reaches the same file, and its handle.
  DiskFile second(folder.Path("CATALOG.DBF"), kSharedReadWrite);
  ASSERT_TRUE(first.Open());
  ASSERT_TRUE(second.Open());
  EXPECT_EQ(second.handle, first.handle);
  EXPECT_EQ(second.lockingEnabled, first.lockingEnabled);
  EXPECT_EQ(second.DiskName(), folder.Path("catalog.dbf"));
  EXPECT_EQ(FileRegistry()->Count(), 2);
  ASSERT_TRUE(second.Write(0, "AB", 2));
  char buffer[2];
  ASSERT_TRUE(first.Read(0, buffer, 2));
  EXPECT_EQ(std::string(buffer, 2), "AB");
}

TEST(OpenFileRegistry, HandleIsClosedOnceByTheLastToGo) {
  TempFolder folder;
  const std::string path = folder.Path("t.dbf");
  WriteWholeFile(path, "x");
  struct Case {
    bool firstGoesFirst;
    bool destroy;  // by disposal instead of Close
  } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.firstGoesFirst << c.destroy);
    auto first = std::make_unique<DiskFile>(path, kSharedReadWrite);
    auto second = std::make_unique<DiskFile>(path, kSharedReadWrite);
    ASSERT_TRUE(first->Open());
    ASSERT_TRUE(second->Open());
    const platform::Handle h = first->handle;
    std::unique_ptr<DiskFile>& early = c.firstGoesFirst ? first : second;
    std::unique_ptr<DiskFile>& late = c.firstGoesFirst ? second : first;
    if (c.destroy) {
      early.reset();
    } else {
      ASSERT_TRUE(early->Close());
      EXPECT_EQ(early->handle, platform::kNoHandle);
      EXPECT_TRUE(early->closed);
    }
    EXPECT_TRUE(DescriptorOpen(h));
    char byte;
    EXPECT_TRUE(late->Read(0, &byte, 1));
    if (c.destroy) {
      late.reset();
    } else {
      ASSERT_TRUE(late->Close());
    }
    EXPECT_FALSE(DescriptorOpen(h));
    first.reset();
    second.reset();
    EXPECT_EQ(FileRegistry()->Count(), 0);
  }
}

TEST(OpenFileRegistry, CreateOnAnOpenPathFailsWith12AndTouchesNothing) {
  TempFolder folder;
  const std::string path = folder.Path("open.dbf");
  WriteWholeFile(path, "keep these bytes");
  DiskFile holder(path, kSharedReadWrite);
  ASSERT_TRUE(holder.Open());
  ErrorRecorder recorder;
  DiskFile creator(folder.Path("OPEN.DBF"), kSharedReadWrite);
  EXPECT_FALSE(creator.Create());
  EXPECT_EQ(creator.lastError, 12);
  EXPECT_TRUE(creator.closed);
  EXPECT_FALSE(holder.Create());  // open through this very object
  EXPECT_EQ(ErrorRecorder::Reports(), (std::vector<RecordedError>{
                                          {12, 1108, true, path},
                                          {12, 1108, true, path},
                                      }));
  EXPECT_EQ(ReadWholeFile(path), "keep these bytes");
  ASSERT_TRUE(holder.Close());
  ASSERT_TRUE(creator.Create());
  EXPECT_EQ(ReadWholeFile(path), "");
}

// Upper-cased, the two names are one; on a case-sensitive disk they are two
// files, and writes through one must not land in the other.
TEST(OpenFileRegistry, FilesWhoseNamesDifferOnlyInCaseKeepTheirOwnHandles) {
  TempFolder folder;
  WriteWholeFile(folder.Path("a.dbf"), "lower");
  WriteWholeFile(folder.Path("A.DBF"), "UPPER");
  if (ReadWholeFile(folder.Path("a.dbf")) == "UPPER") GTEST_SKIP() << "case-insensitive disk";
  DiskFile lower(folder.Path("a.dbf"), kSharedReadWrite);
  DiskFile upper(folder.Path("A.DBF"), kSharedReadWrite);
  ASSERT_TRUE(lower.Open());
  ASSERT_TRUE(upper.Open());
  EXPECT_EQ(lower.fileName, upper.fileName);
  EXPECT_NE(lower.handle, upper.handle);
  ASSERT_TRUE(upper.Write(0, "X", 1));
  EXPECT_EQ(ReadWholeFile(folder.Path("a.dbf")), "lower");
  EXPECT_EQ(ReadWholeFile(folder.Path("A.DBF")), "XPPER");
}

TEST(EndOfProgramStep, ReleasesHeldLocksAndClosingStillWorks) {
  TempFolder folder;
  const std::string path = folder.Path("end.dbf");
  WriteWholeFile(path, "0123456789");
  auto holder = std::make_unique<DiskFile>(path, kSharedReadWrite);
  auto sharer = std::make_unique<DiskFile>(path, kSharedReadWrite);
  auto leaver = std::make_unique<DiskFile>(path, kSharedReadWrite);
  ASSERT_TRUE(holder->Open());
  ASSERT_TRUE(sharer->Open());
  ASSERT_TRUE(leaver->Open());
  ASSERT_TRUE(holder->LockRegion(0x40000005, 1));
  // An object that closes takes its own lock with it; the holder's stays.
  ASSERT_TRUE(leaver->LockRegion(0x7FFFFFFE, 1));
  ASSERT_TRUE(leaver->Close());
  ASSERT_EQ(TryLockElsewhere(path, 0x40000005, 1), 33);
  ASSERT_EQ(TryLockElsewhere(path, 0x7FFFFFFE, 1), 0);
  const platform::Handle h = holder->handle;

  ErrorRecorder recorder;
  EndOfProgram end;
  end.Run();
  EXPECT_EQ(FileRegistry(), nullptr);
  EXPECT_FALSE(holder->rangeLocked);
  EXPECT_EQ(TryLockElsewhere(path, 0x40000005, 1), 0);
  EXPECT_EQ(TryLockElsewhere(path, 0x7FFFFFFE, 1), 0);

  // Operations still run, without the mutex; closing finds no registry and
  // the handle is still closed once, by the last of its objects.
  ASSERT_TRUE(sharer->Write(0, "ab", 2));
  ASSERT_TRUE(sharer->Close());
  EXPECT_TRUE(DescriptorOpen(h));
  holder.reset();
  EXPECT_FALSE(DescriptorOpen(h));
  EXPECT_EQ(ReadWholeFile(path), "ab23456789");
  EXPECT_TRUE(ErrorRecorder::Reports().empty());
}

// A quit during a retry runs the end-of-program step from inside an
// operation that holds FileMutex.
TEST(EndOfProgramStep, RunsFromTheMessagePumpDuringARetry) {
  TempFolder folder;
  const std::string path = folder.Path("quit.dbf");
  WriteWholeFile(path, "0123456789");
  DiskFile locker(path, kSharedReadWrite);
  DiskFile reader(path, kSharedReadWrite);
  ASSERT_TRUE(locker.Open());
  ASSERT_TRUE(reader.Open());
  ASSERT_TRUE(locker.LockRegion(0x40000001, 1));

  EndOfProgram end;
  testing::SteppingClock clock;
  int pumped = 0;
  platform::SetPumpHook([&] {
    if (pumped++ == 0) end.Run();
  });
  platform::InjectFault(platform::FaultOp::kRead, 1, 31, 2);
  char buffer[4];
  EXPECT_TRUE(reader.Read(0, buffer, 4));
  platform::SetPumpHook({});
  platform::ClearFaults();
  EXPECT_GT(pumped, 0);
  EXPECT_EQ(TryLockElsewhere(path, 0x40000001, 1), 0);
  EXPECT_TRUE(reader.Close());
  EXPECT_TRUE(locker.Close());
}

}  // namespace
}  // namespace vestrel
