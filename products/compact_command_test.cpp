// The product window's Compact... button over a real table in a temporary
// program folder: the question names the deleted records and the bytes
// freed, OK compacts (the old table kept as catalog.bak) and says so, Cancel
// and a table another program holds change nothing, and the grid's dataset
// is open again afterwards in every case.
#include "products/compact_command.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "catalog/dbf_fixture_test.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/services/engine_start.h"
#include "engine/services/lock_holder_test.h"
#include "products/catdat_form.h"

namespace wareloom {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class CompactButtonTest : public ::testing::Test {
 protected:
  CompactButtonTest() {
    vestrel::EngineStartOptions options;
    options.programFolder = folder.path().toStdString();
    options.aliasFilePath = "/nonexistent/vestrel.cfg";
    options.shortDateFormat = "M/d/yy";
    options.dateSeparator = "/";
    vestrel::EngineStart(options);
    DataPrompts prompts;
    prompts.showError = [this](QWidget*, const QString& text) { errors << text; };
    prompts.askOkCancel = [this](QWidget*, const QString& text) {
      questions << text;
      return answer;
    };
    form.SetPrompts(prompts);
    form.CompactInform = [this](QWidget*, const QString& text) { said << text; };
    EXPECT_TRUE(testing::WriteCharacterTable(
        Path("catalog.dbf"), {{"ITEM", 12}, {"QTY", 4}},
        {{false, {"chair", "1"}}, {true, {"table", "2"}}, {false, {"stool", "3"}}}));
    form.FormShow();
  }
  ~CompactButtonTest() override {
    form.Table1->Close();
    vestrel::EngineStop();
  }
  std::string Path(const char* name) const { return folder.filePath(name).toStdString(); }

  QTemporaryDir folder;
  TcatdatForm form;
  QStringList errors, questions, said;
  bool answer = true;
};

TEST_F(CompactButtonTest, AsksWithTheFiguresAndCompactsOnOk) {
  ASSERT_TRUE(form.Table1->Active());
  EXPECT_EQ(form.CompactButton->text(), "Co&mpact...");
  form.show();
  EXPECT_EQ(form.CompactButton->y(), form.ImportButton->y()) << "beside Import and Export";
  EXPECT_LT(form.CompactButton->x(), form.ImportButton->x());
  const std::string before = ReadFile(Path("catalog.dbf"));
  form.CompactButton->click();
  EXPECT_EQ(errors, QStringList());
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(questions[0],
            "Compact catalog.dbf? 1 deleted record is removed and 17 bytes freed. The table as it "
            "is now is kept as catalog.bak.");
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(
      said[0].startsWith("Compacted catalog.dbf: 1 deleted record removed, 17 bytes freed."))
      << said[0].toStdString();
  EXPECT_EQ(ReadFile(Path("catalog.bak")), before);
  EXPECT_EQ(ReadFile(Path("catalog.dbf")).size(), before.size() - 17);
  ASSERT_TRUE(form.Table1->Active());
  EXPECT_EQ(form.Table1->RecordCount(), 2);
  form.Table1->First();
  EXPECT_EQ(form.Table1->FieldByName("ITEM").AsString(), "chair");
}

TEST_F(CompactButtonTest, CancelAndATableHeldElsewhereChangeNothing) {
  const std::string before = ReadFile(Path("catalog.dbf"));
  answer = false;
  form.CompactButton->click();
  EXPECT_EQ(questions.size(), 1);
  EXPECT_EQ(said, QStringList());
  EXPECT_EQ(errors, QStringList());
  {
    answer = true;
    vestrel::testing::LockHolder holder({"hold-open", Path("catalog.dbf"), "64"});
    ASSERT_EQ(holder.answer(), "opened");
    form.CompactButton->click();
  }
  EXPECT_EQ(questions.size(), 1) << "nothing is asked of a table that cannot be compacted";
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0],
            "catalog.dbf is open in another program, or in another window of this one. Close it "
            "there and compact again. Nothing was changed.");
  EXPECT_EQ(ReadFile(Path("catalog.dbf")), before);
  EXPECT_FALSE(QFile::exists(folder.filePath("catalog.bak")));
  EXPECT_TRUE(form.Table1->Active());
  EXPECT_EQ(form.Table1->RecordCount(), 3);
}

}  // namespace
}  // namespace wareloom
