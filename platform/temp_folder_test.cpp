#include "platform/temp_folder_test.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace platform::testing {
namespace {

// Points the system's temporary folder at `folder` for the life of the object.
class TmpdirAt {
 public:
  explicit TmpdirAt(const std::string& folder) {
    if (const char* old = getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TmpdirAt() {
    if (old_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", old_.c_str(), 1);
    }
  }

 private:
  std::string old_;
};

TEST(TempFolder, IsAFreshFolderRemovedWithItsFilesAtTheEnd) {
  std::string path;
  {
    TempFolder folder;
    path = folder.path();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(std::filesystem::is_directory(path));
    WriteWholeFile(folder.Path("a.dbf"), std::string("x\0y", 3));
    EXPECT_EQ(ReadWholeFile(folder.Path("a.dbf")), std::string("x\0y", 3));
    EXPECT_TRUE(FileExists(folder.Path("a.dbf")));
  }
  EXPECT_FALSE(FileExists(path));
}

// A folder that cannot be made throws (failing the test that asked for it)
// instead of handing out an empty path, under which a test would write into
// the current or the root folder.
TEST(TempFolder, ThatCannotBeMadeThrowsInsteadOfAnEmptyPath) {
  TempFolder scratch;
  const std::string plainFile = scratch.Path("not a folder");
  WriteWholeFile(plainFile, "x");
  for (const std::string& tmpdir : {std::string("/proc"), plainFile}) {
    SCOPED_TRACE(tmpdir);
    TmpdirAt at(tmpdir);
    EXPECT_ANY_THROW(TempFolder());
  }
}

}  // namespace
}  // namespace platform::testing
