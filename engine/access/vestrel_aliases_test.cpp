// Database names: the alias file's INI rules, the alias list made at engine
// start, the database directory of a name, the DatabaseName alias step and
// the error event.
#include "engine/access/vestrel_aliases.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dataset/database_error.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/dbf_creator.h"
#include "engine/services/engine_start.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;
using platform::testing::TempFolder;

TEST(AliasFile, SectionIsReadWithTheIniRules) {
  struct Case {
    const char* what;
    const char* text;
    Entries entries;
  } cases[] = {
      {"plain", "[Alias]\ndata=/srv/data\n", {{"data", "/srv/data"}}},
      {"section name in any case, blanks around everything",
       "  [ alias ]  \r\n  shop  =   /srv/shop  \r\n",
       {{"shop", "/srv/shop"}}},
      {"quotes taken off a whole value",
       "[Alias]\na=\"/x y/\"\nb='/z'\nc=\"/half\n",
       {{"a", "/x y/"}, {"b", "/z"}, {"c", "\"/half"}}},
      {"other sections, comments and lines without '=' are not aliases",
       "[Other]\nx=/x\n[Alias]\n; note=/n\nno equals sign\ny=/y\n[More]\nz=/z\n",
       {{"y", "/y"}}},
      {"a second Alias section is not read", "[Alias]\na=/1\n[Alias]\nb=/2\n", {{"a", "/1"}}},
      {"a name given twice reads its first value",
       "[Alias]\na=/1\nA=/2\n",
       {{"a", "/1"}, {"A", "/1"}}},
      {"empty value kept (it removes an alias)", "[Alias]\ngone=\n", {{"gone", ""}}},
      {"no section", "data=/srv/data\n", {}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadAliasSection(c.text), c.entries);
  }
}

TEST(AliasFile, LongValuesAndManyNamesAreCut) {
  const std::string longValue(1500, 'v');
  Entries entries = ReadAliasSection("[Alias]\nlong=" + longValue + "\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].second.size(), 1023u);

  std::string text = "[Alias]\n";
  for (int i = 0; i < 1000; ++i) text += "name" + std::to_string(1000 + i) + "=/x\n";
  // Names of 8 characters and a terminator: 910 fit in 8192 bytes.
  EXPECT_EQ(ReadAliasSection(text).size(), 910u);
}

// Starts the engine again with an alias file of `text` (none for nullptr),
// and the options it had back at the end.
class AliasStart {
 public:
  AliasStart(const TempFolder& folder, const char* text) : saved_(EngineOptions()) {
    EngineStartOptions options = saved_;
    options.aliasFilePath = folder.path() + "/vestrel.cfg";
    options.programFolder = "/opt/wareloom";
    if (text) platform::testing::WriteWholeFile(options.aliasFilePath, text);
    EngineStart(options);
  }
  ~AliasStart() { EngineStart(saved_); }

 private:
  EngineStartOptions saved_;
};

TEST(DatabaseDirectory, NamesResolveThroughTheAliasList) {
  TempFolder folder;
  AliasStart start(folder,
                   "[Alias]\n"
                   "data=/srv/Shop/files\n"
                   "Default Directory=/elsewhere\n"
                   "gone=\n"
                   "trail=/srv/trail/\n");
  EXPECT_EQ(AliasLines(),
            (std::vector<std::string>{"Default Directory", "DATA=/srv/Shop/files",
                                      "DEFAULT DIRECTORY=/elsewhere", "TRAIL=/srv/trail/"}))
      << "names upper-cased; the values keep the spelling the disk needs";
  struct {
    const char* name;
    const char* directory;
  } cases[] = {
      {"Default Directory", "/opt/wareloom/"},
      {"DEFAULT DIRECTORY", "/opt/wareloom/"},
      {"data", "/srv/Shop/files/"},
      {"DaTa", "/srv/Shop/files/"},
      {"trail", "/srv/trail/"},
      {"gone", "gone/"},
      {"/tmp/work/", "/tmp/work/"},
      {"relative", "relative/"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DatabaseDirectory(c.name), c.directory);
  }
}

TEST(DatabaseDirectory, MissingFileLeavesOnlyTheFirstLine) {
  TempFolder folder;
  AliasStart start(folder, nullptr);
  EXPECT_EQ(AliasLines(), std::vector<std::string>{"Default Directory"});
}

TEST(DatabaseDirectory, ANamedFolderBecomesAnAliasOfItself) {
  TempFolder folder;
  AliasStart start(folder, "[Alias]\ndata=/srv/data\n");
  RegisterDatabaseName("/tmp/Work/");
  RegisterDatabaseName("/tmp/work");  // the same name, ignoring case: no second line
  RegisterDatabaseName("data");       // has a value already
  RegisterDatabaseName("default directory");
  EXPECT_EQ(AliasLines(), (std::vector<std::string>{"Default Directory", "DATA=/srv/data",
                                                    "/TMP/WORK=/tmp/Work"}));
  EXPECT_EQ(DatabaseDirectory("/tmp/Work/"), "/tmp/Work/");
  EXPECT_EQ(DatabaseDirectory("/tmp/work"), "/tmp/work/")
      << "a folder that is its own alias stands for the name as spelt now";
  EXPECT_EQ(DatabaseDirectory("data"), "/srv/data/");
}

TEST(DatabaseDirectory, TheSetterRegistersTheFolderEvenWhenItRefusesTheChange) {
  TempFolder folder;
  AliasStart start(folder, nullptr);
  {
    DbfCreator creator(folder.path() + "/t.dbf");
    creator.AddField("A", 'C', 1, 0);
  }
  TVestrelDataSet set;
  set.SetDatabaseName(folder.path() + "/");
  set.SetTableName("t.dbf");
  set.Open();
  std::string raised;
  try {
    set.SetDatabaseName("/srv/Other/");
  } catch (const dataset::EDatabaseError& e) {
    raised = e.what();
  }
  EXPECT_EQ(raised, "Cannot perform this operation on an open dataset");
  EXPECT_EQ(set.DatabaseName(), folder.path() + "/");
  EXPECT_EQ(AliasValue("/SRV/OTHER"), "/srv/Other");
  EXPECT_EQ(AliasLines().size(), 3u);
}

TEST(DatabaseDirectory, TheListIsMadeAgainAtTheNextStartOnly) {
  TempFolder folder;
  AliasStart start(folder, "[Alias]\na=/first\n");
  EXPECT_EQ(AliasValue("A"), "/first");
  platform::testing::WriteWholeFile(folder.path() + "/vestrel.cfg", "[Alias]\na=/second\n");
  EXPECT_EQ(AliasValue("a"), "/first") << "read once per start";
  EngineStart(EngineOptions());
  EXPECT_EQ(AliasValue("a"), "/second");
}

TEST(VestrelError, HandlerMayClearTheCodeAndTheMessageShowsTheReportedOne) {
  struct Case {
    const char* what;
    bool handler;
    int32_t answer;  // what the handler sets
    const char* text;
    bool raised;
    const char* message;
  } cases[] = {
      {"no handler", false, 0, "/srv/t.dbf", true, "Vestrel Error 33, Subcode 1112  /srv/t.dbf"},
      {"handler clears", true, 0, "/srv/t.dbf", false, ""},
      {"handler changes to 5", true, 5, "/srv/t.dbf", true,
       "Vestrel Error 33, Subcode 1112  /srv/t.dbf"},
      {"no text", false, 0, nullptr, true, "Vestrel Error 33, Subcode 1112  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> seen;
    TgsVestrelError handler;
    if (c.handler) {
      handler = [&seen, &c](int32_t& code, int32_t info, const char* stP) {
        seen.push_back(std::to_string(code) + " " + std::to_string(info) + " " + stP);
        code = c.answer;
      };
    }
    std::string lastError = "before";
    std::string raised;
    try {
      HandleVestrelError(handler, 33, 1112, c.text, &lastError);
    } catch (const dataset::EDatabaseError& e) {
      raised = e.what();
    }
    EXPECT_EQ(!raised.empty(), c.raised);
    EXPECT_EQ(raised, c.message);
    EXPECT_EQ(lastError, c.raised ? c.message : "before");
    if (c.handler) {
      EXPECT_EQ(seen, std::vector<std::string>{"33 1112 /srv/t.dbf"});
    }
  }
}

TEST(VestrelError, VersionText) {
  EXPECT_STREQ(kVestrelVersion, "Vestrel Version 05.05.09 (06 Apr 98)");
}

}  // namespace
}  // namespace vestrel
