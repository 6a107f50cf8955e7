// "Create New Database" of the Setup dialog through the real creation
// component and engine, with "Default Directory" in a temporary folder.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "engine/access/vestrel_dataset.h"
#include "engine/services/engine_start.h"
#include "engine/services/stepping_clock_test.h"
#include "platform/fault_injection.h"
#include "settings/setup_form.h"

namespace wareloom {
namespace {

struct Field {
  std::string name;
  char type;
  int width;
  bool operator==(const Field&) const = default;
};

// The fields and record count of a dBASE table, read from its header bytes.
struct Header {
  uint8_t version = 0;
  uint8_t languageDriver = 0;  // byte 29: the declared code page
  uint32_t records = 0;
  std::vector<Field> fields;
};

Header ReadHeader(const QByteArray& bytes) {
  Header header;
  if (bytes.size() < 33) return header;
  auto byte = [&](qsizetype i) { return static_cast<uint8_t>(bytes[i]); };
  header.version = byte(0);
  header.languageDriver = byte(29);
  header.records = byte(4) | byte(5) << 8 | byte(6) << 16 | uint32_t{byte(7)} << 24;
  for (qsizetype at = 32; at + 32 <= bytes.size() && bytes[at] != '\r'; at += 32) {
    header.fields.push_back({std::string(bytes.constData() + at), bytes[at + 11], byte(at + 16)});
  }
  return header;
}

class CreateDatabaseTest : public testing::Test {
 protected:
  CreateDatabaseTest() {
    vestrel::EngineStartOptions options;
    options.programFolder = folder.path().toStdString();
    options.aliasFilePath = "/nonexistent/vestrel.cfg";
    options.shortDateFormat = "M/d/yy";
    options.dateSeparator = "/";
    vestrel::EngineStart(options);

    product.SetTableName("CATALOG.DBF");
    product.SetDatabaseName(vestrel::kDefaultDirectory);
    form.SetProductDataSet(&product);
    form.Prompts.showMessage = [this](QWidget*, const QString& text) { messages << text; };
    form.Prompts.showError = [this](QWidget*, const QString& text) { errors << text; };
    form.Prompts.askOkCancel = [this](QWidget*, const QString& text, const QString& caption) {
      questions << caption + ": " + text;
      return answer;
    };
  }
  ~CreateDatabaseTest() override {
    product.Close();
    vestrel::EngineStop();
  }

  QString TablePath() const { return folder.filePath("catalog.dbf"); }
  QByteArray TableBytes() const {
    QFile file(TablePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void Type(const std::array<const char*, 5>& names, const std::array<const char*, 5>& widths) {
    for (int row = 0; row < 5; ++row) {
      form.DbfNames()[row]->setText(names[row]);
      form.Widths()[row]->setText(widths[row]);
    }
  }
  // The table made with one field ITEM holding Hammer and Nails, open as
  // the product window has it.
  void MakeOpenProductTable() {
    errors.clear();
    Type({"item", "", "", "", ""}, {"30", "", "", "", ""});
    form.Button8->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_EQ(ReadHeader(TableBytes()).fields, (std::vector<Field>{{"ITEM", 'C', 30}}));
    product.Open();
    for (const char* item : {"Hammer", "Nails"}) {
      product.Append();
      product.Fields()[0].SetAsString(item);
      product.Post();
    }
    product.First();
    messages.clear();
  }
  // The product dataset's records, from its first.
  QStringList Products() {
    QStringList items;
    for (product.First(); !product.Eof(); product.Next()) {
      items << QString::fromStdString(product.Fields()[0].AsString());
    }
    return items;
  }

  QTemporaryDir folder;
  vestrel::TVestrelDataSet product;  // the product window's dataset
  TSetupForm form;
  bool answer = true;
  QStringList messages;
  QStringList errors;
  QStringList questions;
};

TEST_F(CreateDatabaseTest, RowsOneAndThreeMakeATableOfTwoFieldsInThatOrder) {
  Type({"item", "", "Price", "", ""}, {"20", "99", "10", "", ""});
  form.Field2->setText("Size");  // a heading without a DBF name makes no field
  form.Button8->click();

  ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  EXPECT_TRUE(questions.isEmpty()) << "no file to overwrite";
  EXPECT_EQ(messages, QStringList{"catalog.dbf has been created"});
  const Header header = ReadHeader(TableBytes());
  EXPECT_EQ(header.version, 0x03);
  EXPECT_EQ(header.languageDriver, 0x01) << "DOS (437) unless the user chose otherwise";
  EXPECT_EQ(header.records, 0u);
  EXPECT_EQ(header.fields, (std::vector<Field>{{"ITEM", 'C', 20}, {"PRICE", 'C', 10}}));
  EXPECT_FALSE(form.Table1->Active()) << "the dialog's dataset is closed again";
  EXPECT_EQ(form.CreateVestrelDataSet1.CreateFields,
            (std::vector<std::string>{"item;C;20;0", "Price;C;10;0"}));

  // The product window's dataset, closed before, opens the new table.
  EXPECT_FALSE(product.Active());
  product.Open();
  EXPECT_EQ(product.RecordCount(), 0);
}

// An edit still pending in the product window is posted before the question;
// after Cancel the window's dataset shows the table as it was, after OK the
// new, empty table.
TEST_F(CreateDatabaseTest, APendingEditIsPostedFirstAndTheProductWindowShowsWhatTheFileHolds) {
  MakeOpenProductTable();
  product.Edit();
  product.Fields()[0].SetAsString("Wrench");  // typed, not posted
  Type({"name", "", "", "", ""}, {"12", "", "", "", ""});
  QByteArray atQuestion;
  bool openAtQuestion = true;
  form.Prompts.askOkCancel = [&](QWidget*, const QString& text, const QString&) {
    questions << text;
    atQuestion = TableBytes();
    openAtQuestion = product.Active();
    return answer;
  };

  answer = false;
  form.Button8->click();
  ASSERT_EQ(questions, QStringList{"Table exists.  Do you want to overwrite?"});
  EXPECT_TRUE(atQuestion.contains("Wrench")) << "posted before the question";
  EXPECT_FALSE(openAtQuestion) << "closed while the file may be replaced";
  EXPECT_EQ(TableBytes(), atQuestion) << "Cancel leaves the file byte for byte";
  EXPECT_FALSE(QFile::exists(folder.filePath("catalog.bak"))) << "and keeps no backup";
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  ASSERT_TRUE(product.Active()) << "the product window shows the table again";
  EXPECT_EQ(product.State(), dataset::TDataSetState::dsBrowse);
  EXPECT_EQ(Products(), QStringList({"Wrench", "Nails"}));
  EXPECT_FALSE(form.Table1->Active());

  answer = true;
  form.Button8->click();
  ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  EXPECT_FALSE(openAtQuestion) << "closed before the file was replaced";
  EXPECT_EQ(messages,
            QStringList{"catalog.dbf has been created; the old table is kept as catalog.bak"});
  {
    QFile backup(folder.filePath("catalog.bak"));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), atQuestion) << "the old table, byte for byte";
  }
  EXPECT_EQ(ReadHeader(TableBytes()).fields, (std::vector<Field>{{"NAME", 'C', 12}}));
  ASSERT_TRUE(product.Active()) << "the product window shows the new table";
  EXPECT_EQ(product.RecordCount(), 0);
  EXPECT_EQ(product.Fields()[0].FieldName(), "NAME");
}

// A pending edit that cannot be written ends the command: nothing is asked
// or created, and the edit stays pending in the product window.
TEST_F(CreateDatabaseTest, APostThatFailsCreatesNothingAndKeepsTheEdit) {
  MakeOpenProductTable();
  const QByteArray before = TableBytes();
  product.Edit();
  product.Fields()[0].SetAsString("Wrench");
  Type({"name", "", "", "", ""}, {"12", "", "", "", ""});
  {
    vestrel::testing::SteppingClock clock;  // the retry window closes at once
    platform::InjectFault(platform::FaultOp::kWrite, 1, 112, -1);
    form.Button8->click();
    platform::ClearFaults();
  }
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith("Vestrel Error 112")) << errors[0].toStdString();
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(TableBytes(), before);
  ASSERT_TRUE(product.Active());
  EXPECT_EQ(product.State(), dataset::TDataSetState::dsEdit);
  EXPECT_EQ(product.Fields()[0].AsString(), "Wrench");

  // With room again the same command writes the edit before it asks.
  answer = false;
  form.Button8->click();
  EXPECT_EQ(questions.size(), 1);
  EXPECT_EQ(Products(), QStringList({"Wrench", "Nails"}));
}

// The old table cannot be kept (a full disk): nothing is created, the error
// names the backup, and the product window shows the table as it was.
TEST_F(CreateDatabaseTest, AnOldTableThatCannotBeKeptIsNotReplaced) {
  MakeOpenProductTable();
  const QByteArray before = TableBytes();
  Type({"name", "", "", "", ""}, {"12", "", "", "", ""});
  platform::InjectFault(platform::FaultOp::kWrite, 1, 112);
  form.Button8->click();
  platform::ClearFaults();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith("Vestrel Error 112")) << errors[0].toStdString();
  EXPECT_TRUE(errors[0].endsWith("catalog.bak")) << errors[0].toStdString();
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(TableBytes(), before);
  EXPECT_FALSE(QFile::exists(folder.filePath("catalog.bak")));
  ASSERT_TRUE(product.Active());
  EXPECT_EQ(Products(), QStringList({"Hammer", "Nails"}));
  EXPECT_FALSE(form.Table1->Active());
}

// With "Windows Western (1252)" chosen the table declares code page 1252
// (language driver 0x03), so the euro sign is stored as itself; the choice is
// a setting, saved by Save Setup and shown again at the next opening.
TEST_F(CreateDatabaseTest, WindowsWesternMakesATableThatHoldsTheEuroSign) {
  ASSERT_EQ(form.CodePageBox->count(), 2);
  EXPECT_EQ(form.CodePageBox->itemText(0), "DOS (437)");
  EXPECT_EQ(form.CodePageBox->itemText(1), "Windows Western (1252)");
  EXPECT_EQ(form.CodePageBox->currentIndex(), 0);
  form.CodePageBox->setCurrentIndex(1);
  Type({"price", "", "", "", ""}, {"10", "", "", "", ""});
  form.Button8->click();
  ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  EXPECT_EQ(ReadHeader(TableBytes()).languageDriver, 0x03);

  product.Open();
  EXPECT_EQ(product.TableCodePage(), 1252);
  product.Append();
  product.Fields()[0].SetAsString("8,50 \x80");  // Windows-1252 text
  product.Post();
  product.Close();
  EXPECT_TRUE(TableBytes().contains("8,50 \x80")) << "stored as itself, not as ?";
  EXPECT_EQ(form.StoredValues().codePage, 1252);
}

// A field list the creation component refuses ends the command with a
// message that names the row at fault, before anything is asked; nothing is
// created or replaced and no success is reported.
TEST_F(CreateDatabaseTest, ARefusedFieldListNamesTheRowBeforeAnythingIsAsked) {
  struct Case {
    std::array<const char*, 5> names;
    std::array<const char*, 5> widths;
    const char* error;
  } cases[] = {
      {{"", "", "", "", ""},
       {"10", "10", "", "", ""},
       "Field list is invalid: no row has a DBF Field Name."},
      {{"ITEM", "", "PRICE", "", ""},
       {"20", "", "ten", "", ""},
       "Field list is invalid: row 3 (name \"PRICE\", width \"ten\"). The width must be a "
       "whole number from 1 to 255."},
      {{"ITEM", "", "", "", "PRICE"},
       {"20", "", "", "", "0"},
       "Field list is invalid: row 5 (name \"PRICE\", width \"0\"). The width must be a whole "
       "number from 1 to 255."},
      {{"", "ITEM", "", "item", ""},
       {"", "20", "", "5", ""},
       "Field list is invalid: row 4 (name \"item\", width \"5\"). Row 2 has the same DBF "
       "Field Name."},
      {{"ITEM", "A;B", "", "", ""},
       {"20", "5", "", "", ""},
       "Field list is invalid: row 2 (name \"A;B\", width \"5\"). A name or width cannot hold a "
       "semicolon."},
      {{"ITEM", "  ", "", "", ""},
       {"20", "5", "", "", ""},
       "Field list is invalid: row 2 (name \"  \", width \"5\"). The DBF Field Name is blank."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    errors.clear();
    Type(c.names, c.widths);
    form.Button8->click();
    EXPECT_EQ(errors, QStringList{c.error});
    EXPECT_FALSE(QFile::exists(TablePath()));
    EXPECT_TRUE(messages.isEmpty());
  }

  // Over an existing table: refused before the question, and the file and
  // the product window stay as they were.
  MakeOpenProductTable();
  const QByteArray before = TableBytes();
  errors.clear();
  questions.clear();
  Type({"ITEM", "", "PRICE", "", ""}, {"20", "", "0", "", ""});
  form.Button8->click();
  EXPECT_TRUE(questions.isEmpty()) << "nobody is asked about a table that would not be made";
  EXPECT_EQ(errors, QStringList{"Field list is invalid: row 3 (name \"PRICE\", width \"0\"). "
                                "The width must be a whole number from 1 to 255."});
  EXPECT_EQ(TableBytes(), before);
  EXPECT_TRUE(product.Active()) << "open again on the table as it was";
  EXPECT_EQ(Products(), QStringList({"Hammer", "Nails"}));
  EXPECT_FALSE(form.Table1->Active());
}

}  // namespace
}  // namespace wareloom
