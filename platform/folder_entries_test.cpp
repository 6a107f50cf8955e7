// Removing a file by name and syncing its folder, with the fault switch.
#include "platform/folder_entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fault_injection.h"
#include "platform/temp_folder_test.h"

namespace platform {
namespace {

using testing::FileExists;
using testing::TempFolder;
using testing::WriteWholeFile;

TEST(FolderEntries, RemovesAFileOrALinkAndSaysWhatItCouldNotRemove) {
  TempFolder folder;
  const std::string file = folder.Path("t.dbf-journal");
  WriteWholeFile(file, "journal");
  EXPECT_EQ(SyncFolderOf(file), 0);
  EXPECT_EQ(RemoveFile(file), 0);
  EXPECT_FALSE(FileExists(file));
  EXPECT_EQ(RemoveFile(file), 2) << "gone already";

  // A link goes, the file it leads to stays.
  const std::string target = folder.Path("target");
  WriteWholeFile(target, "kept");
  ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
  EXPECT_EQ(RemoveFile(file), 0);
  EXPECT_TRUE(FileExists(target));

  ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
  EXPECT_EQ(RemoveFile(file), 5) << "a folder is not removed";
  EXPECT_EQ(SyncFolderOf(folder.Path("missing/x")), 2);
}

TEST(FolderEntries, RenamesOverAFileAndLinksWithoutReplacing) {
  TempFolder folder;
  const std::string from = folder.Path("t.dbf-pack");
  const std::string to = folder.Path("t.dbf");
  WriteWholeFile(from, "new");
  WriteWholeFile(to, "old");
  EXPECT_EQ(LinkFile(to, folder.Path("t.bak")), 0);
  EXPECT_EQ(LinkFile(from, folder.Path("t.bak")), 80) << "a name in use is kept";
  EXPECT_EQ(RenameFile(from, to), 0);
  EXPECT_FALSE(FileExists(from));
  EXPECT_EQ(testing::ReadWholeFile(to), "new");
  EXPECT_EQ(testing::ReadWholeFile(folder.Path("t.bak")), "old") << "the old file, by its link";
  EXPECT_EQ(RenameFile(from, to), 2);
  EXPECT_EQ(LinkFile(from, folder.Path("x")), 2);
  ASSERT_EQ(mkdir(from.c_str(), 0700), 0);
  EXPECT_EQ(RenameFile(to, from), 5) << "a folder in the way";
  EXPECT_EQ(testing::ReadWholeFile(to), "new");
}

TEST(FolderEntries, TheFaultSwitchFailsTheRemovalAndTheSync) {
  TempFolder folder;
  const std::string file = folder.Path("t");
  WriteWholeFile(file, "x");
  InjectFault(FaultOp::kRemove, 1, 5);
  EXPECT_EQ(RemoveFile(file), 5);
  EXPECT_TRUE(FileExists(file)) << "nothing was removed";
  InjectFault(FaultOp::kFlush, 1, 31);
  EXPECT_EQ(SyncFolderOf(file), 31);
  ClearFaults();
  EXPECT_EQ(RemoveFile(file), 0);
}

}  // namespace
}  // namespace platform
