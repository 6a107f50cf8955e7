#include "engine/services/file_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempFolder;

TEST(FullPath, ExpandsLexicallyAgainstTheCurrentDirectory) {
  const std::string cwd = fs::current_path().string();
  const std::string parent = fs::path(cwd).parent_path().string();
  struct Case {
    std::string name, expected;
  } cases[] = {
      {"/data/catalog.dbf", "/data/catalog.dbf"},
      {"/data//x/./y/../catalog.dbf", "/data/x/catalog.dbf"},
      {"/../catalog.dbf", "/catalog.dbf"},
      {"/", "/"},
      {"/data/", "/data/"},
      {"catalog.dbf", cwd + "/catalog.dbf"},
      {"./sub/../catalog.dbf", cwd + "/catalog.dbf"},
      {"../catalog.dbf", (parent == "/" ? "" : parent) + "/catalog.dbf"},
      // A drive letter means nothing here: the colon sits at the second place.
      {"C:\\WORK\\CATALOG.DBF", cwd + "/C:\\WORK\\CATALOG.DBF"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FullPath(c.name), c.expected) << c.name;
}

TEST(FullPath, KeepsNamesWithDoubleBackslashOrALateColon) {
  for (std::string name : {"\\\\server\\share\\catalog.dbf", "data\\\\catalog.dbf",
                           "ab:catalog.dbf", "../x/a:b", "a/./b\\\\c"}) {
    EXPECT_EQ(FullPath(name), name);
  }
}

TEST(FullPath, DoesNotFollowSymbolicLinks) {
  TempFolder temp;
  fs::create_directories(temp.path() + "/real/sub");
  fs::create_directory_symlink(temp.path() + "/real/sub", temp.path() + "/link");
  // Following the link first would give .../real/catalog.dbf.
  EXPECT_EQ(FullPath(temp.path() + "/link/../catalog.dbf"), temp.path() + "/catalog.dbf");
}

TEST(DefaultExtension, AddsTheExtensionOnlyWhenTheNameHasNone) {
  struct Case {
    std::string_view name, extension;
    std::string expected;
  } cases[] = {
      {"catalog", ".DBF", "catalog.DBF"},
      {"catalog.dbf", ".DBF", "catalog.dbf"},
      {"catalog.", ".DBF", "catalog."},
      {"/home/u.v/catalog", ".DBF", "/home/u.v/catalog.DBF"},
      {"C:\\A.B\\CATALOG", ".DBT", "C:\\A.B\\CATALOG.DBT"},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultExtension(c.name, c.extension), c.expected);
}

TEST(DerivedFileName, ReplacesTheExtensionInTheCaseOfTheOldOne) {
  struct Case {
    std::string_view name, extension;
    std::string expected;
  } cases[] = {
      {"catalog.dbf", "BAK", "catalog.bak"},
      {"/data/ORDERS.DBF", "TBK", "/data/ORDERS.TBK"},
      {"/data/Vfp.Dbf", "BAK", "/data/Vfp.BAK"},
      {"/a.b/noext", "BAK", "/a.b/noext.BAK"},
      {" \"/data/quoted.dbf\" ", "DBT", "/data/quoted.dbt"},
      {"/data/orders.tar.gz", "BAK", "/data/orders.tar.bak"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DerivedFileName(c.name, c.extension), c.expected) << c.name;
  }
}

TEST(BaseName, DropsFolderAndExtension) {
  struct Case {
    std::string_view name;
    std::string expected;
  } cases[] = {
      {"C:\\WORK\\CATALOG.DBF", "CATALOG"},
      {"/data/catalog.dbf", "catalog"},
      {"catalog", "catalog"},
      {"/a.b/c", "c"},
      {"/data/orders.tar.gz", "orders.tar"},
      {"/data/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(BaseName(c.name), c.expected) << c.name;
}

TEST(FileExists, TellsPresentFromMissingFiles) {
  TempFolder temp;
  const std::string file = temp.path() + "/catalog.dbf";
  std::ofstream(file) << "x";
  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(FileExists(temp.path() + "/CATALOG.DBF"));  // names keep their case on disk
  EXPECT_FALSE(FileExists(temp.path() + "/orders.dbf"));
  EXPECT_FALSE(FileExists(temp.path() + "/missing/catalog.dbf"));
}

}  // namespace
}  // namespace vestrel
