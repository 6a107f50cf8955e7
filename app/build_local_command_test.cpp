// Build Local from the main window, on the product window's dataset Table1:
// a pending edit there is posted first, the message is the program's own,
// and a table that cannot be used is said in words by the error boundary.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_forms.h"
#include "app/command_boundary.h"
#include "app/main_form.h"
#include "catalog/dbf_fixture_test.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/services/engine_start.h"
#include "engine/services/lock_holder_test.h"
#include "products/catdat_form.h"
#include "products/engine_error_words.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace wareloom {
namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class BuildLocalCommand : public ::testing::Test {
 protected:
  BuildLocalCommand() {
    vestrel::EngineStartOptions options;
    options.programFolder = programFolder.path().toStdString();
    options.aliasFilePath = "/nonexistent/vestrel.cfg";
    options.shortDateFormat = "M/d/yy";
    options.dateSeparator = "/";
    vestrel::EngineStart(options);
    previousFolder = QDir::currentPath();
    QDir::setCurrent(work.path());
    previousShower = SetErrorMessageShower([this](const QString& m) { errors.push_back(m); });
    forms.emplace(CreateForms());
    forms->CatMainForm->SetMessageShower([this](const QString& m) { messages.push_back(m); });
  }
  ~BuildLocalCommand() override {
    forms.reset();  // the windows in reverse order of creation
    SetErrorMessageShower(previousShower);
    QDir::setCurrent(previousFolder);
    SettingsStore store;
    for (const char* key : {keys::kField1, keys::kField2, keys::kField3})
      store.WriteString(keys::kDatabase, key, "");
    vestrel::EngineStop();
  }

  QString TablePath() const { return programFolder.filePath("catalog.dbf"); }
  void WriteTable() {
    ASSERT_TRUE(
        testing::WriteCharacterTable(TablePath().toStdString(), {{"ITEM", 12}, {"PRICE", 6}},
                                     {{false, {"Hammer", "12.95"}}, {false, {"Nails", "4.50"}}}));
  }
  static void WriteHeadings(const std::vector<const char*>& headings) {
    SettingsStore store;
    const char* keysInOrder[] = {keys::kField1, keys::kField2, keys::kField3};
    for (size_t i = 0; i < 3; ++i)
      store.WriteString(keys::kDatabase, keysInOrder[i], i < headings.size() ? headings[i] : "");
    store.WriteInteger(keys::kDatabase, keys::kColumns, static_cast<int>(headings.size()));
  }
  vestrel::TVestrelDataSet& Table() { return *forms->catdatForm->Table1; }

  QTemporaryDir programFolder;
  QTemporaryDir work;
  QString previousFolder;
  ErrorMessageShower previousShower;
  std::optional<AppForms> forms;
  std::vector<QString> errors;
  std::vector<QString> messages;
};

TEST_F(BuildLocalCommand, BuildsFromTheProductWindowsDatasetAfterPostingItsPendingEdit) {
  WriteTable();
  WriteHeadings({"Item", "Price"});
  vestrel::TVestrelDataSet& table = Table();
  table.Open();
  table.Last();
  table.Edit();
  table.FieldByName("ITEM").SetAsString("Wrench");
  forms->CatMainForm->BuildLocal1->trigger();
  EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
  EXPECT_EQ(messages, std::vector<QString>{"catalog.htm created"});
  QByteArray page = ReadAll(work.filePath("catalog.htm"));
  EXPECT_TRUE(page.contains("<font color=\"\">Hammer</font>"));
  EXPECT_TRUE(page.contains("<font color=\"\">Wrench</font>")) << "the edit was posted first";
  EXPECT_FALSE(page.contains("Nails"));
  EXPECT_TRUE(table.Active());
  EXPECT_TRUE(table.Eof()) << "left at its end";
  EXPECT_EQ(table.State(), dataset::TDataSetState::dsBrowse);
}

TEST_F(BuildLocalCommand, ATableThatCannotBeUsedIsSaidInWordsAndThePageStaysAsItWas) {
  const QString table = TablePath();
  std::unique_ptr<vestrel::testing::LockHolder> holder;
  struct Case {
    const char* what;
    std::vector<const char*> headings;
    std::function<void()> arrange;  // after the table is written
    QString error;
  };
  const Case cases[] = {
      {"no product table yet",
       {"Item", "Price"},
       [&] { QFile::remove(table); },
       QString(kNoProductTableText) + "\n\nCannot find file " + programFolder.path() +
           "/CATALOG.DBF"},
      {"three headings, two fields",
       {"Item", "Price", "Size"},
       nullptr,
       QString("List index out of bounds (2)\n") + kTooManyHeadingsText},
      {"held open by another program",
       {"Item"},
       [&] {
         // A spreadsheet's whole-file lock: the share-mode lock of an
         // exclusive open in a second process.
         holder = std::make_unique<vestrel::testing::LockHolder>(
             std::vector<std::string>{"hold-open", table.toStdString(), "0x12"});
         ASSERT_EQ(holder->answer(), "opened");
       },
       QString(kHeldOpenText) + ": " + table + "\n" + kHeldOpenAdvice +
           "\n\nVestrel Error 32, Subcode 1204  " + table},
  };
  QFile old(work.filePath("catalog.htm"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("the page before");
  old.close();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table().Close();
    errors.clear();
    messages.clear();
    WriteTable();
    WriteHeadings(c.headings);
    if (c.arrange) c.arrange();
    forms->CatMainForm->BuildLocal1->trigger();
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].toStdString(), c.error.toStdString());
    EXPECT_EQ(ReadAll(work.filePath("catalog.htm")), "the page before");
    holder.reset();
  }
}

}  // namespace
}  // namespace wareloom
