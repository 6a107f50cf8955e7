// The folder a started program keeps the user's table and page in: its own
// folder when the user can write it, the data folder when it cannot or when
// it is installed with its shared files.
#include "platform/program_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/child_process_test.h"
#include "platform/os_error.h"
#include "platform/scoped_env_test.h"
#include "platform/temp_folder_test.h"

namespace platform {
namespace {

using testing::FileExists;
using testing::RunInChild;
using testing::ScopedEnv;
using testing::TempFolder;
using testing::WriteWholeFile;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::string WorkingFolder() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

TEST(ProgramFolders, DataFolderFollowsXdgDataHomeOrTheHomeFolder) {
  {
    ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    ScopedEnv home("HOME", "/home/ann");
    EXPECT_EQ(DataFolder(), "/srv/data/wareloom");
  }
  for (const char* ignored : {"", "relative/data"}) {
    ScopedEnv data("XDG_DATA_HOME", ignored);
    ScopedEnv home("HOME", "/home/ann/");
    EXPECT_EQ(DataFolder(), "/home/ann/.local/share/wareloom") << '"' << ignored << '"';
  }
  {
    // No HOME: the user database's home folder.
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    struct passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    std::string expected = std::string(entry->pw_dir) + "/.local/share/wareloom";
    if (std::string(entry->pw_dir) == "/") expected = "/.local/share/wareloom";
    EXPECT_EQ(DataFolder(), expected);
  }
}

TEST(ProgramFolders, AWritableProgramFolderHoldsTheTableAndTheHelp) {
  TempFolder temp;
  ProgramFolders f = ChooseProgramFolders(temp.path(), "/nowhere/wareloom");
  EXPECT_EQ(f.programFolder, temp.path());
  EXPECT_EQ(f.helpFolder, temp.path());
  EXPECT_FALSE(f.inDataFolder);
}

TEST(ProgramFolders, AnInstalledProgramUsesTheDataFolderEvenWhereItCouldWrite) {
  TempFolder temp;
  // <prefix>/bin beside <prefix>/share/wareloom, writable here (as /usr/bin
  // is for the superuser).
  ASSERT_EQ(mkdir(temp.Path("usr").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(temp.Path("usr/bin").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(temp.Path("usr/share").c_str(), 0755), 0);
  ProgramFolders plain = ChooseProgramFolders(temp.Path("usr/bin"), temp.Path("data"));
  EXPECT_FALSE(plain.inDataFolder) << "no share/wareloom: a build folder named bin";
  ASSERT_EQ(mkdir(temp.Path("usr/share/wareloom").c_str(), 0755), 0);
  ProgramFolders f = ChooseProgramFolders(temp.Path("usr/bin"), temp.Path("data"));
  EXPECT_EQ(f.programFolder, temp.Path("data"));
  EXPECT_EQ(f.helpFolder, temp.Path("usr/share/wareloom"));
  EXPECT_TRUE(f.inDataFolder);
}

TEST(ProgramFolders, AFolderTheUserCannotWriteGivesTheDataFolder) {
  TempFolder temp;
  ASSERT_EQ(mkdir(temp.Path("ro").c_str(), 0555), 0);
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  const std::string ro = temp.Path("ro");
  const std::string data = temp.Path("data");
  // The superuser may write any folder: the check runs as another user then.
  int64_t result = RunInChild([&]() -> int64_t {
    if (geteuid() == 0) {
      struct passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
        return 2;
      }
    }
    ProgramFolders f = ChooseProgramFolders(ro, data);
    return f.inDataFolder && f.programFolder == data && f.helpFolder == ro ? 1 : 0;
  });
  EXPECT_EQ(result, 1);
}

TEST(ProgramFolders, EnteringMakesAMissingDataFolderPrivateAndChangesIntoIt) {
  TempFolder temp;
  const std::string data = temp.Path("home/.local/share/wareloom");
  int64_t result = RunInChild([&]() -> int64_t {
    umask(022);
    EnteredFolders e = EnterFolders({data, "/usr/share/wareloom", true});
    if (e.error != 0) return 10;
    if (ModeOf(data) != 0700 || ModeOf(temp.Path("home/.local")) != 0700) return 11;
    return WorkingFolder() == data ? 1 : 12;
  });
  EXPECT_EQ(result, 1);

  // An existing data folder keeps its mode.
  ASSERT_EQ(chmod(data.c_str(), 0750), 0);
  result = RunInChild([&]() -> int64_t {
    EnteredFolders e = EnterFolders({data, "", true});
    return e.error == 0 && ModeOf(data) == 0750 && WorkingFolder() == data ? 1 : 0;
  });
  EXPECT_EQ(result, 1);
}

TEST(ProgramFolders, AFolderThatCannotBeMadeOrEnteredIsReportedWithItsReason) {
  TempFolder temp;
  WriteWholeFile(temp.Path("share"), "a file where the folder should be");
  const std::string before = WorkingFolder();
  struct Case {
    ProgramFolders folders;
    int32_t error;
  } cases[] = {
      {{temp.Path("share/wareloom"), "", true}, kErrorPathNotFound},  // ENOTDIR
      {{temp.Path("missing"), "", false}, kErrorFileNotFound},        // never made
      {{"", "", true}, kErrorPathNotFound},                           // no home folder
  };
  for (const Case& c : cases) {
    EnteredFolders e = EnterFolders(c.folders);
    EXPECT_EQ(e.error, c.error) << c.folders.programFolder;
    EXPECT_FALSE(e.errorText.empty());
    EXPECT_EQ(WorkingFolder(), before);
  }
  EXPECT_FALSE(FileExists(temp.Path("missing")));
}

TEST(ProgramFolders, TheProgramFolderIsDecidedOnce) {
  int64_t result = RunInChild([]() -> int64_t {
    // The test binary's folder is writable (the build folder): it holds the
    // table, and the program goes on in the folder it was started from.
    if (chdir("/") != 0) return 9;
    const EnteredFolders& first = EnterProgramFolder();
    if (first.error != 0 || first.folders.inDataFolder) return 10;
    if (first.folders.programFolder != ProgramFolder() || WorkingFolder() != "/") return 11;
    const EnteredFolders& again = EnterProgramFolder();
    return &again == &first ? 1 : 13;
  });
  EXPECT_EQ(result, 1);
}

TEST(ProgramFolders, AnAccompanyingDocumentComesFromTheWorkingFolderOrTheHelpFolder) {
  TempFolder work;
  TempFolder help;
  WriteWholeFile(help.Path("help.htm"), "<html>installed</html>");
  int64_t result = RunInChild([&]() -> int64_t {
    if (chdir(work.path().c_str()) != 0) return 10;
    ProgramFolders f{work.path(), help.path(), true};
    if (AccompanyingDocument(f, "help.htm") != help.Path("help.htm")) return 11;
    if (AccompanyingDocument(f, "catalog.htm") != "catalog.htm") return 12;  // nowhere
    WriteWholeFile(work.Path("help.htm"), "<html>the user's own</html>");
    if (AccompanyingDocument(f, "help.htm") != "help.htm") return 13;
    return 1;
  });
  EXPECT_EQ(result, 1);
}

}  // namespace
}  // namespace platform
