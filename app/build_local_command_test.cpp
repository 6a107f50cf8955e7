// Build Local from the main window, on the product window's dataset Table1:
// a pending edit there is posted first, the message is the program's own,
// and a table that cannot be opened is shown by the error boundary.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "app/app_forms.h"
#include "app/command_boundary.h"
#include "app/main_form.h"
#include "catalog/dbf_fixture_test.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/services/engine_start.h"
#include "products/catdat_form.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace wareloom {
namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(BuildLocalCommand, BuildsFromTheProductWindowsDatasetAfterPostingItsPendingEdit) {
  QTemporaryDir programFolder;
  QTemporaryDir work;
  vestrel::EngineStartOptions options;
  options.programFolder = programFolder.path().toStdString();
  options.aliasFilePath = "/nonexistent/vestrel.cfg";
  options.shortDateFormat = "M/d/yy";
  options.dateSeparator = "/";
  vestrel::EngineStart(options);
  ASSERT_TRUE(testing::WriteCharacterTable(
      programFolder.filePath("catalog.dbf").toStdString(), {{"ITEM", 12}, {"PRICE", 6}},
      {{false, {"Hammer", "12.95"}}, {false, {"Nails", "4.50"}}}));
  {
    SettingsStore store;
    store.WriteString(keys::kDatabase, keys::kField1, "Item");
    store.WriteString(keys::kDatabase, keys::kField2, "Price");
    store.WriteInteger(keys::kDatabase, keys::kColumns, 2);
  }
  QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(work.path()));
  std::vector<QString> errors;
  ErrorMessageShower previousShower =
      SetErrorMessageShower([&](const QString& m) { errors.push_back(m); });
  {
    AppForms forms = CreateForms();
    TCatMainForm& main = *forms.CatMainForm;
    std::vector<QString> messages;
    main.SetMessageShower([&](const QString& m) { messages.push_back(m); });
    vestrel::TVestrelDataSet& table = *forms.catdatForm->Table1;

    table.Open();
    table.Last();
    table.Edit();
    table.FieldByName("ITEM").SetAsString("Wrench");
    main.BuildLocal1->trigger();
    EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
    EXPECT_EQ(messages, std::vector<QString>{"catalog.htm created"});
    QByteArray page = ReadAll(work.filePath("catalog.htm"));
    EXPECT_TRUE(page.contains("<font color=\"\">Hammer</font>"));
    EXPECT_TRUE(page.contains("<font color=\"\">Wrench</font>")) << "the edit was posted first";
    EXPECT_FALSE(page.contains("Nails"));
    EXPECT_TRUE(table.Active());
    EXPECT_TRUE(table.Eof()) << "left at its end";
    EXPECT_EQ(table.State(), dataset::TDataSetState::dsBrowse);

    // No product table: the dataset's error, and the page stays as it was.
    table.Close();
    QFile::remove(programFolder.filePath("catalog.dbf"));
    messages.clear();
    main.BuildLocal1->trigger();
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains("catalog.dbf", Qt::CaseInsensitive)) << errors[0].toStdString();
    EXPECT_EQ(ReadAll(work.filePath("catalog.htm")), page);
  }
  SetErrorMessageShower(previousShower);
  QDir::setCurrent(previous);
  SettingsStore store;
  for (const char* key : {keys::kField1, keys::kField2})
    store.WriteString(keys::kDatabase, key, "");
  vestrel::EngineStop();
}

}  // namespace
}  // namespace wareloom
