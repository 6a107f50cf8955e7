#include "platform/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/child_process_test.h"
#include "platform/fault_injection.h"
#include "platform/file_io.h"
#include "platform/file_size_limit_test.h"
#include "platform/os_error.h"
#include "platform/temp_folder_test.h"

namespace platform {
namespace {

using testing::ReadWholeFile;
using testing::TempFolder;
using testing::WriteWholeFile;

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class WholeFile : public ::testing::Test {
 protected:
  void SetUp() override { oldMask_ = umask(022); }
  void TearDown() override {
    umask(oldMask_);
    ClearFaults();
  }
  TempFolder temp_;

 private:
  mode_t oldMask_ = 0;
};

TEST_F(WholeFile, ANewFileIsMadeWithTheNewModeLessTheUmask) {
  const std::string page = temp_.Path("page.htm");
  ASSERT_EQ(ReplaceFileWhole(page, "new"), kErrorSuccess);
  EXPECT_EQ(ReadWholeFile(page), "new");
  EXPECT_EQ(ModeOf(page), 0644u);
  WholeFileOptions secret;
  secret.newMode = 0666;
  secret.sync = true;
  ASSERT_EQ(ReplaceFileWhole(temp_.Path("store.ini"), "", secret), kErrorSuccess);
  EXPECT_EQ(ModeOf(temp_.Path("store.ini")), 0644u) << "umask 022";
  EXPECT_EQ(ReadWholeFile(temp_.Path("store.ini")), "");
  EXPECT_EQ(Entries(temp_.path()), (std::vector<std::string>{"page.htm", "store.ini"}));
}

TEST_F(WholeFile, AnExistingFileKeepsItsModeAndOwner) {
  const std::string page = temp_.Path("page.htm");
  for (mode_t mode : {0600, 0640, 0664, 0200}) {
    SCOPED_TRACE(mode);
    WriteWholeFile(page, "old");
    ASSERT_EQ(chmod(page.c_str(), mode), 0);
    ASSERT_EQ(ReplaceFileWhole(page, "new"), kErrorSuccess);
    EXPECT_EQ(ModeOf(page), mode);
    ASSERT_EQ(chmod(page.c_str(), 0600), 0);
    EXPECT_EQ(ReadWholeFile(page), "new");
  }
  if (geteuid() == 0) {
    // Root replacing a user's file leaves it the user's.
    WriteWholeFile(page, "old");
    ASSERT_EQ(chown(page.c_str(), 1234, 5678), 0);
    ASSERT_EQ(ReplaceFileWhole(page, "new"), kErrorSuccess);
    struct stat st {};
    ASSERT_EQ(stat(page.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
}

TEST_F(WholeFile, AChainOfLinksStaysAndItsLastFileIsReplacedInItsOwnFolder) {
  ASSERT_EQ(mkdir(temp_.Path("middle").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(temp_.Path("real").c_str(), 0755), 0);
  const std::string file = temp_.Path("real/catalog.htm");
  WriteWholeFile(file, "old");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  // catalog.htm -> middle/link (relative) -> real/catalog.htm (absolute).
  ASSERT_EQ(symlink(file.c_str(), temp_.Path("middle/link").c_str()), 0);
  ASSERT_EQ(symlink("middle/link", temp_.Path("catalog.htm").c_str()), 0);

  ASSERT_EQ(ReplaceFileWhole(temp_.Path("catalog.htm"), "new"), kErrorSuccess);
  EXPECT_TRUE(IsLink(temp_.Path("catalog.htm")));
  EXPECT_TRUE(IsLink(temp_.Path("middle/link")));
  EXPECT_EQ(ReadWholeFile(file), "new");
  EXPECT_EQ(ModeOf(file), 0640u);
  EXPECT_EQ(Entries(temp_.Path("real")), std::vector<std::string>{"catalog.htm"});
  EXPECT_EQ(Entries(temp_.Path("middle")), std::vector<std::string>{"link"});

  // A link to a file not yet there makes it there.
  ASSERT_EQ(symlink("real/later.htm", temp_.Path("later.htm").c_str()), 0);
  ASSERT_EQ(ReplaceFileWhole(temp_.Path("later.htm"), "made"), kErrorSuccess);
  EXPECT_TRUE(IsLink(temp_.Path("later.htm")));
  EXPECT_EQ(ReadWholeFile(temp_.Path("real/later.htm")), "made");

  // A loop of links is refused.
  ASSERT_EQ(symlink("loop.htm", temp_.Path("loop.htm").c_str()), 0);
  int error = 0;
  EXPECT_NE(ReplaceFileWhole(temp_.Path("loop.htm"), "x", {}, &error), kErrorSuccess);
  EXPECT_EQ(error, ELOOP);
}

// Root may write any file; the write bits still make a file read-only.
TEST_F(WholeFile, WhatMayNotBeWrittenIsRefusedAndLeftAsItWas) {
  const std::string page = temp_.Path("page.htm");
  for (mode_t mode : {0444, 0400, 0555}) {
    SCOPED_TRACE(mode);
    WriteWholeFile(page, "old");
    ASSERT_EQ(chmod(page.c_str(), mode), 0);
    int error = 0;
    EXPECT_EQ(ReplaceFileWhole(page, "new", {}, &error), kErrorAccessDenied);
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(ReadWholeFile(page), "old");
    EXPECT_EQ(ModeOf(page), mode);
    ASSERT_EQ(chmod(page.c_str(), 0644), 0);
  }
  EXPECT_EQ(Entries(temp_.path()), std::vector<std::string>{"page.htm"});

  // A folder, and a pipe that is never opened (which would wait for a reader).
  ASSERT_EQ(mkdir(temp_.Path("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(temp_.Path("pipe").c_str(), 0644), 0);
  const struct {
    const char* name;
    int error;
  } others[] = {{"folder", EISDIR}, {"pipe", EINVAL}, {"folder/", EISDIR}};
  for (const auto& c : others) {
    SCOPED_TRACE(c.name);
    int error = 0;
    EXPECT_EQ(ReplaceFileWhole(temp_.Path(c.name), "new", {}, &error), kErrorAccessDenied);
    EXPECT_EQ(error, c.error);
  }

  // A file that another user may not write, in a folder that user may write:
  // refused for that user too.
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(temp_.path().c_str(), 0777), 0);
    const int64_t code = testing::RunInChild([&]() -> int64_t {
      if (setgid(65534) != 0 || setuid(65534) != 0) return -2;
      return ReplaceFileWhole(page, "new");
    });
    EXPECT_EQ(code, kErrorAccessDenied);
    EXPECT_EQ(ReadWholeFile(page), "old");
  }
}

TEST_F(WholeFile, TemporaryFilesOfWritersThatAreGoneAreRemoved) {
  // A process id that no process has any more.
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = ".page.htm." + std::to_string(gone) + "-0123abcd.tmp";
  const std::string kept[] = {
      ".page.htm." + std::to_string(getpid()) + "-0123abcd.tmp",  // a running writer's
      ".page.htm." + std::to_string(gone) + "-0123ABCD.tmp",      // not our pattern
      ".page.htm." + std::to_string(gone) + "-0123abc.tmp",
      ".other.htm." + std::to_string(gone) + "-0123abcd.tmp",  // another file's
      "page.htm." + std::to_string(gone) + "-0123abcd.tmp",
  };
  WriteWholeFile(temp_.Path(dead), "half a page");
  for (const std::string& name : kept) WriteWholeFile(temp_.Path(name), "x");
  ASSERT_EQ(ReplaceFileWhole(temp_.Path("page.htm"), "new"), kErrorSuccess);
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  expected.push_back("page.htm");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(temp_.path()), expected);
}

TEST_F(WholeFile, AFullDiskOrAFailedSyncLeavesTheOldFileByteForByte) {
  const std::string page = temp_.Path("page.htm");
  const std::string old(5000, 'o');
  // Three writes for a page of 2 MiB and one byte.
  const std::string large((2 << 20) + 1, 'n');
  WholeFileOptions synced;
  synced.sync = true;
  const struct {
    const char* what;
    FaultOp op;
    int nth;
    const WholeFileOptions options;
  } faults[] = {
      {"the first write", FaultOp::kWrite, 1, {}},
      {"the last write", FaultOp::kWrite, 3, {}},
      {"the sync of the file", FaultOp::kFlush, 1, synced},
      {"the temporary file", FaultOp::kCreate, 1, {}},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.what);
    WriteWholeFile(page, old);
    InjectFault(f.op, f.nth, kErrorDiskFull);
    int error = 0;
    EXPECT_EQ(ReplaceFileWhole(page, large, f.options, &error), kErrorDiskFull);
    ClearFaults();
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(ReadWholeFile(page), old);
    EXPECT_EQ(Entries(temp_.path()), std::vector<std::string>{"page.htm"});
  }
  // A real limit on the file's size, at and around the old file's size.
  for (rlim_t limit : {rlim_t{0}, rlim_t{4999}, rlim_t{5000}, rlim_t{5001}}) {
    SCOPED_TRACE(limit);
    const int64_t code = testing::UnderFileSizeLimit(
        limit, [&]() -> int64_t { return ReplaceFileWhole(page, old + "more"); });
    EXPECT_EQ(code, kErrorDiskFull);
    EXPECT_EQ(ReadWholeFile(page), old);
    EXPECT_EQ(Entries(temp_.path()), std::vector<std::string>{"page.htm"});
  }
}

// A copy is read and written in pieces; a failed read or write part way
// leaves the old file, and the source file itself is never its own target.
TEST_F(WholeFile, ACopyOfAnOpenFileIsWholeOrNothing) {
  const std::string source = temp_.Path("table.dbf");
  const std::string backup = temp_.Path("table.bak");
  std::string bytes((2 << 20) + 1, 'n');  // three pieces
  bytes[0] = 'F';
  bytes[bytes.size() - 1] = 'L';
  WriteWholeFile(source, bytes);
  WriteWholeFile(backup, "older backup");
  Handle h = kNoHandle;
  ASSERT_EQ(OpenFile(source, kAccessRead | kShareExclusive, &h), kErrorSuccess);

  const struct {
    const char* what;
    FaultOp op;
    int nth;
  } faults[] = {
      {"the second read", FaultOp::kRead, 2},
      {"the last write", FaultOp::kWrite, 3},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.what);
    InjectFault(f.op, f.nth, kErrorDiskFull);
    EXPECT_EQ(ReplaceFileWithCopy(backup, h), kErrorDiskFull);
    ClearFaults();
    EXPECT_EQ(ReadWholeFile(backup), "older backup");
    EXPECT_EQ(Entries(temp_.path()), (std::vector<std::string>{"table.bak", "table.dbf"}));
  }

  WholeFileOptions synced;
  synced.sync = true;
  EXPECT_EQ(ReplaceFileWithCopy(backup, h, synced), kErrorSuccess);
  EXPECT_EQ(ReadWholeFile(backup), bytes);

  ASSERT_EQ(symlink("table.dbf", temp_.Path("link.bak").c_str()), 0);
  int error = 0;
  EXPECT_EQ(ReplaceFileWithCopy(temp_.Path("link.bak"), h, {}, &error), kErrorAccessDenied);
  EXPECT_EQ(error, EINVAL);
  EXPECT_EQ(ReplaceFileWithCopy(source, h), kErrorAccessDenied);
  EXPECT_EQ(ReadWholeFile(source), bytes);
  CloseFile(h);
}

TEST_F(WholeFile, CreateNeverReplacesAFileThatIsThere) {
  const int folder = open(temp_.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  WholeFileOptions options;
  options.newMode = 0600;
  options.sync = true;
  EXPECT_EQ(CreateFileWhole(folder, "key", "first", options), kErrorSuccess);
  EXPECT_EQ(CreateFileWhole(folder, "key", "second", options), kErrorFileExists);
  close(folder);
  EXPECT_EQ(ReadWholeFile(temp_.Path("key")), "first");
  EXPECT_EQ(ModeOf(temp_.Path("key")), 0600u);
  EXPECT_EQ(Entries(temp_.path()), std::vector<std::string>{"key"});
}

}  // namespace
}  // namespace platform
