#include "platform/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/child_process_test.h"
#include "platform/file_size_limit_test.h"
#include "platform/temp_folder_test.h"

namespace platform {
namespace {

using testing::ReadWholeFile;
using testing::TempFolder;
using testing::WriteWholeFile;

constexpr unsigned char kKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(PrivateFolder, OpensOnlyAFolderOfTheUsersOwnThatOthersCannotWrite) {
  TempFolder temp;
  const std::string made = temp.Path("a/b/keys");
  PrivateFolder folder;
  EXPECT_EQ(folder.Open(made, /*create=*/false), PrivateStatus::kMissing);
  EXPECT_FALSE(std::filesystem::exists(made)) << "nothing made without create";
  ASSERT_EQ(folder.Open(made, /*create=*/true), PrivateStatus::kOk);
  struct stat st;
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  WriteWholeFile(temp.Path("plain"), "x");
  ASSERT_EQ(mkdir(temp.Path("shared").c_str(), 0700), 0);
  ASSERT_EQ(chmod(temp.Path("shared").c_str(), 0770), 0);
  ASSERT_EQ(symlink(made.c_str(), temp.Path("link").c_str()), 0);
  const struct {
    const char* name;
    PrivateStatus status;
  } cases[] = {
      {"plain", PrivateStatus::kNotRegular},
      {"shared", PrivateStatus::kOpenToOthers},
      {"link", PrivateStatus::kSymlink},  // even to a folder that would pass
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateFolder other;
    EXPECT_EQ(other.Open(temp.Path(c.name), /*create=*/true), c.status);
  }
}

TEST(PrivateFolder, ReadsOnlyAPrivatePlainFileOfExactlyTheSizeAsked) {
  TempFolder temp;
  ASSERT_EQ(chmod(temp.path().c_str(), 0700), 0);
  PrivateFolder folder;
  ASSERT_EQ(folder.Open(temp.path(), false), PrivateStatus::kOk);
  auto put = [&](const char* name, const std::string& bytes, mode_t mode) {
    WriteWholeFile(temp.Path(name), bytes);
    ASSERT_EQ(chmod(temp.Path(name).c_str(), mode), 0);
  };
  put("good", std::string(reinterpret_cast<const char*>(kKey), 8), 0600);
  put("short", "1234567", 0600);
  put("long", "123456789", 0600);
  put("readable", "12345678", 0640);
  ASSERT_EQ(symlink(temp.Path("good").c_str(), temp.Path("link").c_str()), 0);
  ASSERT_EQ(mkdir(temp.Path("folder").c_str(), 0700), 0);
  const struct {
    const char* name;
    PrivateStatus status;
  } cases[] = {
      {"good", PrivateStatus::kOk},         {"short", PrivateStatus::kWrongSize},
      {"long", PrivateStatus::kWrongSize},  {"readable", PrivateStatus::kOpenToOthers},
      {"link", PrivateStatus::kSymlink},    {"folder", PrivateStatus::kNotRegular},
      {"missing", PrivateStatus::kMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char out[8] = {};
    EXPECT_EQ(folder.Read(c.name, out, sizeof out), c.status);
    if (c.status == PrivateStatus::kOk) {
      EXPECT_EQ(std::memcmp(out, kKey, 8), 0);
    }
  }
}

TEST(PrivateFolder, CreateNewNeverReplacesAFileAndLeavesNothingWhenTheWriteFails) {
  TempFolder temp;
  ASSERT_EQ(chmod(temp.path().c_str(), 0700), 0);
  PrivateFolder folder;
  ASSERT_EQ(folder.Open(temp.path(), false), PrivateStatus::kOk);

  ASSERT_EQ(folder.CreateNew("key", kKey, sizeof kKey), PrivateStatus::kOk);
  struct stat st;
  ASSERT_EQ(stat(temp.Path("key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string first = ReadWholeFile(temp.Path("key"));
  EXPECT_EQ(first, std::string(reinterpret_cast<const char*>(kKey), 8));

  const unsigned char other[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(folder.CreateNew("key", other, sizeof other), PrivateStatus::kExists);
  EXPECT_EQ(ReadWholeFile(temp.Path("key")), first) << "an existing key is never replaced";
  EXPECT_EQ(Entries(temp.path()), std::vector<std::string>{"key"});

  // A disk that takes only 4 bytes: no key, and no temporary file left.
  PrivateStatus full;
  int error = 0;
  {
    testing::FileSizeLimit limit(4);
    ASSERT_TRUE(limit.set());
    full = folder.CreateNew("new", kKey, sizeof kKey);
    error = folder.error();
  }
  EXPECT_EQ(full, PrivateStatus::kSystemError);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(Entries(temp.path()), std::vector<std::string>{"key"});
}

TEST(PrivateFolder, APipeInPlaceOfTheFileIsRefusedWithoutWaitingForAWriter) {
  TempFolder temp;
  ASSERT_EQ(chmod(temp.path().c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(temp.Path("key").c_str(), 0600), 0);
  // In a child, so that a read that waited on the pipe cannot hang the
  // tests: the alarm only ends a child that hangs, it measures nothing.
  const int64_t status = testing::RunInChild([&]() -> int64_t {
    alarm(60);
    PrivateFolder folder;
    if (folder.Open(temp.path(), false) != PrivateStatus::kOk) return -2;
    unsigned char out[8] = {};
    return static_cast<int64_t>(folder.Read("key", out, sizeof out));
  });
  EXPECT_EQ(status, static_cast<int64_t>(PrivateStatus::kNotRegular));
}

}  // namespace
}  // namespace platform
