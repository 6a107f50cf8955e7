// The product window's Import... and Export... commands on the offscreen
// platform: the preview shows the rows as they will be stored and offers
// Import only without problems; a confirmed import reaches the table and the
// grid's dataset; export writes the file and says so; errors go to the
// window's error prompt.
#include "products/csv_commands.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/dbf_creator.h"
#include "platform/temp_folder_test.h"
#include "products/catdat_form.h"
#include "products/db_grid.h"
#include "products/db_navigator.h"
#include "products/import_dialog.h"

namespace wareloom {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;

struct Window {
  explicit Window(const TempFolder& folder) {
    {
      vestrel::DbfCreator creator(folder.Path("catalog.dbf"));
      creator.AddField("ITEM", 'C', 12, 0);
      creator.AddField("SIZE", 'C', 6, 0);
    }
    set.SetDatabaseName(folder.path());
    set.SetTableName("catalog.dbf");
    prompts.showError = [this](QWidget*, const QString& text) { errors << text; };
    hooks.inform = [this](QWidget*, const QString& text) { said << text; };
  }
  QWidget widget;
  vestrel::TVestrelDataSet set;
  DataPrompts prompts;
  CsvCommandHooks hooks;
  QStringList errors;
  QStringList said;
};

TEST(CsvCommands, ImportShowsThePreviewAndAppendsTheRowsOnceConfirmed) {
  TempFolder folder;
  Window w(folder);
  WriteWholeFile(folder.Path("in.csv"), "size;item\r\nXL;Caf\xE9 table\r\nS;\"Stool; oak\"\r\n");
  w.hooks.chooseFile = [&](QWidget*, bool save) {
    EXPECT_FALSE(save);
    return QString::fromStdString(folder.Path("in.csv"));
  };
  bool shown = false;
  w.hooks.confirm = [&](TCsvImportDialog& dialog) {
    shown = true;
    EXPECT_TRUE(dialog.ImportButton->isEnabled());
    EXPECT_TRUE(
        dialog.SummaryLabel->text().startsWith("in.csv: 2 rows, Windows-1252, separated by \";\""));
    EXPECT_EQ(dialog.PreviewGrid->rowCount(), 2);
    EXPECT_EQ(dialog.PreviewGrid->columnCount(), 2);
    EXPECT_EQ(dialog.PreviewGrid->horizontalHeaderItem(0)->text(), "ITEM");
    EXPECT_EQ(dialog.PreviewGrid->item(0, 0)->text(), QString::fromUtf8("Caf\xC3\xA9 table"));
    EXPECT_EQ(dialog.PreviewGrid->item(1, 0)->text(), "Stool; oak");
    EXPECT_EQ(dialog.PreviewGrid->item(1, 1)->text(), "S");
    EXPECT_TRUE(dialog.ProblemList->isHidden());
    return true;
  };
  EXPECT_EQ(ImportCsvCommand(&w.widget, w.set, w.prompts, w.hooks), 2);
  EXPECT_TRUE(shown);
  EXPECT_EQ(w.errors, QStringList());
  EXPECT_EQ(w.said, QStringList{"2 records imported"});
  ASSERT_TRUE(w.set.Active());
  EXPECT_EQ(w.set.RecordCount(), 2);
  // The dataset is on the last record imported, translated as the grid shows it.
  EXPECT_EQ(w.set.FieldByName("ITEM").AsString(), "Stool; oak");
  w.set.First();
  EXPECT_EQ(w.set.FieldByName("ITEM").AsString(), "Caf\xE9 table");
}

TEST(CsvCommands, AFileWithProblemsOffersNoImportAndWritesNothing) {
  TempFolder folder;
  Window w(folder);
  WriteWholeFile(folder.Path("in.csv"), "ITEM,COLOUR\nStool,red\nA very long name,blue\n");
  const std::string before = ReadWholeFile(folder.Path("catalog.dbf"));
  w.hooks.chooseFile = [&](QWidget*, bool) {
    return QString::fromStdString(folder.Path("in.csv"));
  };
  w.hooks.confirm = [&](TCsvImportDialog& dialog) {
    EXPECT_FALSE(dialog.ImportButton->isEnabled());
    EXPECT_FALSE(dialog.ProblemList->isHidden());
    const QString problems = dialog.ProblemList->toPlainText();
    EXPECT_TRUE(problems.contains("field SIZE has no column in the file"))
        << problems.toStdString();
    EXPECT_TRUE(problems.contains("line 1, column 2: column \"COLOUR\" matches no field"));
    EXPECT_TRUE(
        problems.contains("line 3, column 1 (ITEM): \"A very long name\" is 16 characters"));
    return true;  // even so
  };
  EXPECT_EQ(ImportCsvCommand(&w.widget, w.set, w.prompts, w.hooks), 0);
  EXPECT_TRUE(w.said.isEmpty());
  w.set.Close();
  EXPECT_EQ(ReadWholeFile(folder.Path("catalog.dbf")), before);

  // No file chosen: nothing happens; a table that is missing: its error.
  w.hooks.chooseFile = [](QWidget*, bool) { return QString(); };
  EXPECT_EQ(ImportCsvCommand(&w.widget, w.set, w.prompts, w.hooks), 0);
  EXPECT_TRUE(w.errors.isEmpty());
  w.set.SetTableName("missing.dbf");
  w.hooks.chooseFile = [&](QWidget*, bool) {
    return QString::fromStdString(folder.Path("in.csv"));
  };
  EXPECT_EQ(ImportCsvCommand(&w.widget, w.set, w.prompts, w.hooks), 0);
  ASSERT_EQ(w.errors.size(), 1);
  EXPECT_TRUE(w.errors[0].startsWith("Cannot find file")) << w.errors[0].toStdString();
}

TEST(CsvCommands, ExportWritesTheFileAndSaysSo) {
  TempFolder folder;
  Window w(folder);
  WriteWholeFile(folder.Path("in.csv"), "ITEM\n\"Bolt, M4\"\n");
  w.hooks.chooseFile = [&](QWidget*, bool save) {
    return QString::fromStdString(folder.Path(save ? "out.csv" : "in.csv"));
  };
  w.hooks.confirm = [](TCsvImportDialog&) { return true; };
  ASSERT_EQ(ImportCsvCommand(&w.widget, w.set, w.prompts, w.hooks), 1);
  EXPECT_EQ(ExportCsvCommand(&w.widget, w.set, w.prompts, w.hooks), 1);
  EXPECT_EQ(ReadWholeFile(folder.Path("out.csv")), "ITEM,SIZE\r\n\"Bolt, M4\",\r\n");
  EXPECT_EQ(w.said.back(),
            QString::fromStdString("1 record exported to " + folder.Path("out.csv")));
  w.hooks.chooseFile = [&](QWidget*, bool) {
    return QString::fromStdString(folder.Path("no/such/folder.csv"));
  };
  EXPECT_EQ(ExportCsvCommand(&w.widget, w.set, w.prompts, w.hooks), -1);
  ASSERT_EQ(w.errors.size(), 1);
  EXPECT_TRUE(w.errors[0].startsWith("Cannot write ")) << w.errors[0].toStdString();
}

TEST(CsvCommands, ALargeFileShowsAProgressBarWhoseCancelLeavesTheTableAsItWas) {
  TempFolder folder;
  Window w(folder);
  std::string csv = "ITEM,SIZE\n";
  for (int i = 0; i < 3 * kProgressFromRows; ++i) csv += "item " + std::to_string(i) + ",M\n";
  WriteWholeFile(folder.Path("in.csv"), csv);
  const std::string before = ReadWholeFile(folder.Path("catalog.dbf"));
  w.hooks.chooseFile = [&](QWidget*, bool) {
    return QString::fromStdString(folder.Path("in.csv"));
  };
  w.hooks.confirm = [](TCsvImportDialog&) { return true; };
  // The user presses Cancel once part of the rows are in.
  int seenAt = -1;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    QProgressDialog* progress = w.widget.findChild<QProgressDialog*>();
    if (progress == nullptr || progress->value() < 1000 || seenAt >= 0) return;
    seenAt = progress->value();
    EXPECT_EQ(progress->maximum(), 3 * kProgressFromRows);
    progress->cancel();
  });
  user.start(0);
  EXPECT_EQ(ImportCsvCommand(&w.widget, w.set, w.prompts, w.hooks), 0);
  user.stop();
  EXPECT_GE(seenAt, 1000);
  EXPECT_EQ(w.said, QStringList{"The import was cancelled; the table is as it was."});
  EXPECT_EQ(w.set.RecordCount(), 0);
  w.set.Close();
  EXPECT_EQ(ReadWholeFile(folder.Path("catalog.dbf")), before);
}

TEST(CsvCommands, TheProductWindowHasImportAndExportBesideCloseAndItsGridShowsTheImport) {
  TempFolder folder;
  Window w(folder);  // makes the table
  WriteWholeFile(folder.Path("in.csv"), "ITEM,SIZE\nBolt,M4\nNut,M8\n");
  TcatdatForm form;
  form.Table1->SetDatabaseName(folder.path());
  form.SetPrompts(w.prompts);
  form.CsvHooks = w.hooks;
  form.CsvHooks.chooseFile = [&](QWidget*, bool save) {
    return QString::fromStdString(folder.Path(save ? "out.csv" : "in.csv"));
  };
  form.CsvHooks.confirm = [](TCsvImportDialog&) { return true; };
  form.show();
  EXPECT_EQ(form.width(), 570) << "the buttons fit the window's width";
  EXPECT_EQ(form.ImportButton->text(), "&Import...");
  EXPECT_EQ(form.ExportButton->text(), "&Export...");
  EXPECT_LT(form.ImportButton->x(), form.ExportButton->x());
  // Right-aligned just above Close, which keeps its place beside the navigator.
  EXPECT_EQ(form.ExportButton->x() + form.ExportButton->width(),
            form.BitBtn1->x() + form.BitBtn1->width());
  EXPECT_LT(form.ExportButton->y() + form.ExportButton->height(), form.BitBtn1->y());
  EXPECT_GT(form.ExportButton->y(), form.DBGrid1->y() + form.DBGrid1->height());
  EXPECT_GE(form.Panel1->height(), 230) << "the grid keeps most of its room";

  form.ImportButton->click();
  EXPECT_EQ(w.errors, QStringList());
  EXPECT_EQ(w.said, QStringList{"2 records imported"});
  QAbstractItemModel* model = form.DBGrid1->Model();
  ASSERT_EQ(model->rowCount(QModelIndex()), 2);
  EXPECT_EQ(model->data(model->index(1, 0), Qt::DisplayRole).toString(), "Nut");
  form.ExportButton->click();
  EXPECT_EQ(ReadWholeFile(folder.Path("out.csv")), "ITEM,SIZE\r\nBolt,M4\r\nNut,M8\r\n");
  form.Table1->Close();
}

}  // namespace
}  // namespace wareloom
