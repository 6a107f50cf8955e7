// The table-creation component: the overwrite question answered OK and
// Cancel, its refusals (which leave an existing file byte for byte), the
// kinds it writes and the dataset it opens.
#include "engine/access/create_vestrel_dataset.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dataset/database_error.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/dbf_file.h"
#include "engine/services/engine_error.h"
#include "engine/services/lock_holder_test.h"
#include "platform/fault_injection.h"
#include "platform/os_error.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;

const std::vector<std::string> kFiveFields = {"ITEM;C;20;0", "size;c;8;0", "PRICE;C;10;0",
                                              "COLOR;C;8;0", "NOTE;C;30;0"};

// A component bound to a closed dataset on `folder`/`table`, whose questions
// are counted and answered `answer`.
struct Fixture {
  Fixture(const TempFolder& folder, const std::string& table) {
    dataset.SetDatabaseName(folder.path());
    dataset.SetTableName(table);
    creator.DBFTable = &dataset;
    creator.CreateFields = kFiveFields;
    creator.OnQuestion = [this](const std::string& text, const std::string& caption) {
      questions.push_back(caption + ": " + text);
      return answer;
    };
  }
  TVestrelDataSet dataset;
  TCreateVestrelDataSet creator;
  std::vector<std::string> questions;
  bool answer = true;
};

std::string Raised(const std::function<void()>& call) {
  try {
    call();
  } catch (const dataset::EDatabaseError& e) {
    return e.what();
  }
  return "";
}

TEST(CreateVestrelDataSet, FiveLinesMakeADBaseIIITableAndOpenTheDataset) {
  TempFolder folder;
  Fixture f(folder, "catalog.dbf");
  ASSERT_TRUE(f.creator.Execute());
  EXPECT_TRUE(f.questions.empty()) << "no file to replace";
  ASSERT_TRUE(f.dataset.Active());
  EXPECT_EQ(f.dataset.RecordCount(), 0);
  ASSERT_EQ(f.dataset.FieldCount(), 5);
  EXPECT_EQ(f.dataset.Fields()[1].FieldName(), "SIZE");
  EXPECT_EQ(f.creator.CreateFields, kFiveFields) << "the list is left as it was";
  f.dataset.Close();

  const std::string bytes = ReadWholeFile(folder.path() + "/catalog.dbf");
  ASSERT_EQ(bytes.size(), 32u + 5 * 32 + 2);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x03);
  DbfFile table(folder.path() + "/catalog.dbf", 0x40);
  ASSERT_EQ(table.fieldCount, 5);
  const char* names[] = {"ITEM", "SIZE", "PRICE", "COLOR", "NOTE"};
  const int widths[] = {20, 8, 10, 8, 30};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(table.FieldName(i + 1), names[i]);
    EXPECT_EQ(table.FieldType(i + 1), 'C');
    EXPECT_EQ(table.FieldWidth(i + 1), widths[i]);
  }
}

TEST(CreateVestrelDataSet, KindsDifferOnlyWithMemoFields) {
  struct {
    TgsDBFTypes kind;
    uint8_t version;
    const char* memoFile;
  } cases[] = {{TgsDBFTypes::DBaseIII, 0x83, "/t.dbt"},
               {TgsDBFTypes::DBaseIV, 0x8B, "/t.dbt"},
               {TgsDBFTypes::FoxPro2, 0xF5, "/t.fpt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    TempFolder folder;
    Fixture f(folder, "t.dbf");
    f.creator.DBFType = c.kind;
    f.creator.CreateFields = {"NAME;C;10;0", "NOTES;M;0;0"};
    ASSERT_TRUE(f.creator.Execute());
    f.dataset.Close();
    EXPECT_EQ(static_cast<uint8_t>(ReadWholeFile(folder.path() + "/t.dbf")[0]), c.version);
    EXPECT_FALSE(ReadWholeFile(folder.path() + c.memoFile).empty());
  }
}

// The table declares its code page in the language driver byte (29); a page
// without an id is refused before anything is asked or touched.
TEST(CreateVestrelDataSet, TheTableDeclaresTheCodePageAskedFor) {
  struct {
    int page;
    uint8_t driver;
  } cases[] = {{437, 0x01}, {1252, 0x03}, {850, 0x02}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    TempFolder folder;
    Fixture f(folder, "catalog.dbf");
    f.creator.CodePage = c.page;
    ASSERT_TRUE(f.creator.Execute());
    EXPECT_EQ(f.dataset.TableCodePage(), c.page) << "the opened dataset reads it back";
    f.dataset.Close();
    EXPECT_EQ(static_cast<uint8_t>(ReadWholeFile(folder.path() + "/catalog.dbf")[29]), c.driver);
  }

  TempFolder folder;
  const std::string path = folder.path() + "/catalog.dbf";
  WriteWholeFile(path, "not ours");
  Fixture f(folder, "catalog.dbf");
  f.creator.CodePage = 65001;  // UTF-8: no language driver id
  EXPECT_EQ(Raised([&] { f.creator.Execute(); }), "Code page 65001 cannot be declared in a table");
  EXPECT_TRUE(f.questions.empty());
  EXPECT_EQ(ReadWholeFile(path), "not ours");
}

TEST(CreateVestrelDataSet, OverwriteQuestion) {
  struct Case {
    const char* what;
    bool autoOverwrite;
    bool answer;
    std::vector<std::string> lines;
    bool result;
    bool asked;
    bool replaced;
    const char* error;
  } cases[] = {
      {"answered OK", false, true, kFiveFields, true, true, true, ""},
      {"answered Cancel", false, false, kFiveFields, false, true, false, ""},
      // The list is checked first: nobody is asked about a table that would
      // not be made.
      {"an invalid list before the question",
       false,
       true,
       {"PRICE;C;10"},
       false,
       false,
       false,
       "Field list is invalid"},
      {"a width of 0 before the question",
       false,
       true,
       {"ITEM;C;20;0", "PRICE;C;0;0"},
       false,
       false,
       false,
       "Field list is invalid"},
      {"AutoOverwrite asks nothing", true, false, kFiveFields, true, false, true, ""},
      {"AutoOverwrite, empty list", true, false, {}, false, false, false, "Field list is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string path = folder.path() + "/catalog.dbf";
    {
      Fixture first(folder, "catalog.dbf");
      first.creator.CreateFields = {"OLD;C;5;0"};
      ASSERT_TRUE(first.creator.Execute());
    }
    const std::string before = ReadWholeFile(path);
    Fixture f(folder, "catalog.dbf");
    f.creator.AutoOverwrite = c.autoOverwrite;
    f.answer = c.answer;
    f.creator.CreateFields = c.lines;
    bool result = false;
    EXPECT_EQ(Raised([&] { result = f.creator.Execute(); }), c.error);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(f.questions,
              c.asked
                  ? std::vector<std::string>{"Warning: Table exists.  Do you want to overwrite?"}
                  : std::vector<std::string>{});
    EXPECT_EQ(ReadWholeFile(path) != before, c.replaced);
    EXPECT_EQ(f.dataset.Active(), c.result);
  }
}

// The table that a creation replaces is kept as <name>.bak (its memo file as
// <name>.tbk), each replacing an older backup; nothing is kept when nothing
// is replaced or the user answers Cancel.
TEST(CreateVestrelDataSet, AReplacedTableIsKeptAsItsBackup) {
  TempFolder folder;
  const std::string path = folder.path() + "/catalog.dbf";
  const std::string bak = folder.path() + "/catalog.bak";
  Fixture f(folder, "catalog.dbf");
  f.creator.CreateFields = {"OLD;C;5;0"};
  ASSERT_TRUE(f.creator.Execute());
  f.dataset.Close();
  EXPECT_EQ(f.creator.Backup.table, "") << "nothing was replaced";
  EXPECT_FALSE(platform::testing::FileExists(bak));

  for (const char* field : {"FIRST;C;7;0", "SECOND;C;9;0"}) {
    SCOPED_TRACE(field);
    const std::string before = ReadWholeFile(path);
    f.creator.CreateFields = {field};
    f.answer = false;
    EXPECT_FALSE(f.creator.Execute());
    EXPECT_EQ(f.creator.Backup.table, "") << "Cancel keeps nothing";
    f.answer = true;
    ASSERT_TRUE(f.creator.Execute());
    f.dataset.Close();
    EXPECT_EQ(f.creator.Backup.table, bak);
    EXPECT_EQ(f.creator.Backup.memo, "");
    EXPECT_EQ(ReadWholeFile(bak), before) << "the older backup is replaced";
  }

  // A FoxPro table's memo file is kept as catalog.tbk.
  Fixture fox(folder, "catalog.dbf");
  fox.creator.DBFType = TgsDBFTypes::FoxPro2;
  fox.creator.CreateFields = {"NAME;C;10;0", "NOTES;M;0;0"};
  ASSERT_TRUE(fox.creator.Execute());
  fox.dataset.Close();
  const std::string table = ReadWholeFile(path);
  const std::string memo = ReadWholeFile(folder.path() + "/catalog.fpt");
  fox.creator.CreateFields = {"NAME;C;12;0"};
  ASSERT_TRUE(fox.creator.Execute());
  fox.dataset.Close();
  EXPECT_EQ(fox.creator.Backup.memo, folder.path() + "/catalog.tbk");
  EXPECT_EQ(ReadWholeFile(bak), table);
  EXPECT_EQ(ReadWholeFile(folder.path() + "/catalog.tbk"), memo);
}

// The backup is whole on the disk before the table is emptied: a full disk
// while it is written, or another program that holds the table, refuses the
// creation and leaves the table byte for byte; a kill as the table is about
// to be emptied leaves both whole.
TEST(CreateVestrelDataSet, ABackupThatCannotBeMadeRefusesTheCreation) {
  TempFolder folder;
  const std::string path = folder.path() + "/catalog.dbf";
  const std::string bak = folder.path() + "/catalog.bak";
  Fixture f(folder, "catalog.dbf");
  ASSERT_TRUE(f.creator.Execute());
  f.dataset.Close();
  const std::string table = ReadWholeFile(path);
  f.creator.CreateFields = {"OTHER;C;3;0"};

  platform::InjectFault(platform::FaultOp::kWrite, 1, platform::kErrorDiskFull);
  try {
    f.creator.Execute();
    ADD_FAILURE() << "a full disk refuses the creation";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.errorCode, platform::kErrorDiskFull);
    EXPECT_NE(std::string(e.what()).find(bak), std::string::npos) << e.what();
  }
  platform::ClearFaults();
  EXPECT_EQ(ReadWholeFile(path), table);
  EXPECT_FALSE(platform::testing::FileExists(bak));
  EXPECT_FALSE(f.dataset.Active());

  {
    testing::LockHolder other({"hold-open", path, std::to_string(0x42)});
    ASSERT_EQ(other.answer(), "opened");
    try {
      f.creator.Execute();
      ADD_FAILURE() << "a table open elsewhere is refused";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.errorCode, platform::kErrorSharingViolation);
    }
    EXPECT_EQ(ReadWholeFile(path), table);
    EXPECT_FALSE(platform::testing::FileExists(bak)) << "no backup is begun";
  }

  // Stopped at the creation of the new table: the first file made is the
  // backup's, the second the table's.
  const pid_t pid = fork();
  if (pid == 0) {
    platform::InjectStop(platform::FaultOp::kCreate, 2);
    f.creator.Execute();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(ReadWholeFile(path), table);
  EXPECT_EQ(ReadWholeFile(bak), table);
}

TEST(CreateVestrelDataSet, WithoutAnyQuestionHookNothingIsReplaced) {
  TempFolder folder;
  const std::string path = folder.path() + "/catalog.dbf";
  WriteWholeFile(path, "not ours");
  Fixture f(folder, "catalog.dbf");
  f.creator.OnQuestion = nullptr;
  ASSERT_FALSE(QuestionHook());
  EXPECT_FALSE(f.creator.Execute());
  EXPECT_EQ(ReadWholeFile(path), "not ours");

  std::vector<std::string> asked;
  SetQuestionHook([&asked](const std::string& text, const std::string&) {
    asked.push_back(text);
    return true;
  });
  EXPECT_TRUE(f.creator.Execute()) << "the application's hook answers when the component has none";
  SetQuestionHook(nullptr);
  EXPECT_EQ(asked.size(), 1u);
}

TEST(CreateVestrelDataSet, RefusalsTouchNoFile) {
  TempFolder folder;
  const std::string path = folder.path() + "/catalog.dbf";
  {
    Fixture first(folder, "catalog.dbf");
    ASSERT_TRUE(first.creator.Execute());
  }
  const std::string before = ReadWholeFile(path);

  // The refusal carries the line at fault and why.
  Fixture bad(folder, "catalog.dbf");
  bad.creator.CreateFields = {"ITEM;C;20;0", "", "item;C;5;0"};
  try {
    bad.creator.Execute();
    ADD_FAILURE() << "a duplicate name is refused";
  } catch (const EFieldListInvalid& e) {
    EXPECT_STREQ(e.what(), "Field list is invalid");
    EXPECT_EQ(e.check.fault, FieldFault::kDuplicateName);
    EXPECT_EQ(e.check.line, 2u);
    EXPECT_EQ(e.check.earlier, 0u);
  }
  EXPECT_TRUE(bad.questions.empty());

  TCreateVestrelDataSet unbound;
  EXPECT_EQ(Raised([&] { unbound.Execute(); }), "A table is not assigned");

  Fixture open(folder, "catalog.dbf");
  open.dataset.Open();
  EXPECT_EQ(Raised([&] { open.creator.Execute(); }),
            "Cannot perform this operation on an open table");
  EXPECT_TRUE(open.questions.empty()) << "refused before the question";

  // The table open in another dataset of this program cannot be emptied.
  Fixture other(folder, "catalog.dbf");
  EXPECT_THROW(other.creator.Execute(), EInOutError);
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_FALSE(other.dataset.Active());
}

TEST(CreateVestrelDataSet, ANameWithoutExtensionIsTestedAsGiven) {
  TempFolder folder;
  WriteWholeFile(folder.path() + "/catalog", "a file named exactly so");
  {
    Fixture existing(folder, "catalog.DBF");
    ASSERT_TRUE(existing.creator.Execute());
  }
  Fixture f(folder, "catalog");
  EXPECT_TRUE(f.creator.Execute());
  EXPECT_EQ(f.questions.size(), 1u) << "the file 'catalog' itself exists";
  EXPECT_EQ(f.dataset.TableName(), "catalog.DBF");
  EXPECT_EQ(ReadWholeFile(folder.path() + "/catalog"), "a file named exactly so");

  Fixture g(folder, "other");
  {
    Fixture made(folder, "other.DBF");
    ASSERT_TRUE(made.creator.Execute());
  }
  EXPECT_TRUE(g.creator.Execute());
  EXPECT_TRUE(g.questions.empty()) << "other.DBF is replaced without the question";
}

TEST(CreateVestrelDataSet, AFolderThatDoesNotExistRaisesTheEnginesError) {
  TempFolder folder;
  TVestrelDataSet dataset;
  dataset.SetDatabaseName(folder.path() + "/missing");
  dataset.SetTableName("t.dbf");
  TCreateVestrelDataSet creator;
  creator.DBFTable = &dataset;
  creator.CreateFields = {"A;C;1;0"};
  EXPECT_THROW(creator.Execute(), EInOutError);
  EXPECT_FALSE(dataset.Active());
}

TEST(CreateVestrelDataSet, AFullDiskRaisesTheEnginesErrorAndOpensNothing) {
  TempFolder folder;
  Fixture f(folder, "full.dbf");
  platform::InjectFault(platform::FaultOp::kWrite, 1, 112, -1);
  EXPECT_THROW(f.creator.Execute(), EInOutError);
  platform::ClearFaults();
  EXPECT_FALSE(f.dataset.Active());
  EXPECT_TRUE(f.creator.Execute()) << "the next run, with room on the disk, creates the table";
  EXPECT_TRUE(f.dataset.Active());
}

}  // namespace
}  // namespace vestrel
