#include "platform/file_snapshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <string>

#include "platform/fault_injection.h"
#include "platform/os_error.h"
#include "platform/temp_folder_test.h"
#include "platform/whole_file.h"

namespace platform {
namespace {

using testing::TempFolder;
using testing::WriteWholeFile;

TEST(FileSnapshot, ReadsAFileWholeWithTheStampItHadBeforeTheRead) {
  TempFolder temp;
  const std::string path = temp.Path("store.ini");
  std::string bytes = "left over";
  FileStamp stamp;
  EXPECT_EQ(ReadFileWhole(path, &bytes, &stamp), kErrorSuccess);
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(stamp.exists) << "nothing there is no failure";

  const std::string large((1 << 20) * 2 + 3, 'x');
  WriteWholeFile(path, large);
  ASSERT_EQ(ReadFileWhole(path, &bytes, &stamp), kErrorSuccess);
  EXPECT_EQ(bytes, large);
  FileStamp now;
  ASSERT_EQ(StampFile(path, &now), kErrorSuccess);
  EXPECT_TRUE(now.exists);
  EXPECT_EQ(now, stamp);

  InjectFault(FaultOp::kRead, 2, kErrorGenFailure);
  EXPECT_EQ(ReadFileWhole(path, &bytes, &stamp), kErrorGenFailure);
  ClearFaults();
  EXPECT_TRUE(bytes.empty());
}

// Another program's save of the same size, with its time put back to what
// it was: the stamp still tells it from the file read before.
TEST(FileSnapshot, AReplacementOfTheSameSizeAndTimeChangesTheStamp) {
  TempFolder temp;
  const std::string path = temp.Path("store.ini");
  WriteWholeFile(path, "[a]\nk=1\n");
  FileStamp before;
  ASSERT_EQ(StampFile(path, &before), kErrorSuccess);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  ASSERT_EQ(ReplaceFileWhole(path, "[a]\nk=2\n"), kErrorSuccess);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  FileStamp after;
  ASSERT_EQ(StampFile(path, &after), kErrorSuccess);
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(after.modifiedNs, before.modifiedNs);
  EXPECT_NE(after, before);
}

TEST(FileSnapshot, WhatIsNoPlainFileIsRefusedWithoutWaiting) {
  TempFolder temp;
  const std::string pipe = temp.Path("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string bytes;
  FileStamp stamp;
  EXPECT_EQ(ReadFileWhole(pipe, &bytes, &stamp), kErrorAccessDenied) << "a pipe with no writer";
  EXPECT_EQ(ReadFileWhole(temp.path(), &bytes, &stamp), kErrorAccessDenied) << "a folder";
  EXPECT_FALSE(stamp.exists);
}

}  // namespace
}  // namespace platform
