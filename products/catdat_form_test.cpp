// The product window over real tables in a temporary program folder, driven
// by keys on the offscreen platform: columns from the fields, typing and
// leaving a row, a cell opened and left untouched, insert, delete with its
// question, a missing table, text in the table's code page, and an edit left
// pending for Build Local.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <functional>
#include <sstream>

#include "catalog/build_local.h"
#include "catalog/dbf_fixture_test.h"
#include "dataset/dataset.h"
#include "engine/access/create_vestrel_dataset.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/services/engine_start.h"
#include "engine/services/lock_holder_test.h"
#include "engine/services/stepping_clock_test.h"
#include "platform/fault_injection.h"
#include "platform/message_pump.h"
#include "products/catdat_form.h"
#include "products/db_grid.h"
#include "products/db_navigator.h"
#include "products/engine_error_words.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace wareloom {
namespace {

// Reads in binary mode, so bytes compare exactly as stored, with no newline translation. A file
// that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The records of a dBASE table as stored: deletion mark first.
std::vector<std::string> StoredRecords(const std::string& path) {
  const std::string bytes = ReadFile(path);
  std::vector<std::string> records;
  // The fixed part of a dBASE header is 32 bytes; anything shorter has no count or lengths to
  // read.
  if (bytes.size() < 32) return records;
  // Goes through uint8_t first, because a plain char may be signed and a byte such as 0x81 would
  // then spread ones over the upper bits.
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
  // The header numbers are stored low byte first: the bytes 02 00 00 00 mean two records.
  const uint32_t count = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
  const uint32_t headerLength = byte(8) | byte(9) << 8;
  const uint32_t recordLength = byte(10) | byte(11) << 8;
  for (uint32_t i = 0; i < count; ++i) {
    // With the fields ITEM (12) and QTY (4) a record is 1 + 12 + 4 = 17 bytes, so the second one
    // starts 17 bytes after the header's end.
    const size_t at = headerLength + size_t{i} * recordLength;
    // A file cut short yields only its complete records, so a test sees too small a count instead
    // of a read past the end.
    if (at + recordLength > bytes.size()) break;
    records.push_back(bytes.substr(at, recordLength));
  }
  return records;
}

// Gives each test its own temporary program folder, a started engine and a product window whose
// table is still closed. The prompts append to lists instead of opening boxes, which would wait
// for a user. A test usually writes a table, calls Show to open it, sends keys, and then compares
// the grid with the bytes in the file.
class ProductWindowTest : public ::testing::Test {
 protected:
  ProductWindowTest() {
    vestrel::EngineStartOptions options;
    options.programFolder = folder.path().toStdString();
    options.aliasFilePath = "/nonexistent/vestrel.cfg";
    options.shortDateFormat = "M/d/yy";
    options.dateSeparator = "/";
    // The form member already exists at this point, since members are built before the
    // constructor's body. That works because the window opens its table only when it is shown.
    vestrel::EngineStart(options);
    DataPrompts prompts;
    prompts.showError = [this](QWidget*, const QString& text) { errors << text; };
    prompts.askOkCancel = [this](QWidget*, const QString& text) {
      questions << text;
      // Read when the question is asked, so a test can change the answer between two keys.
      return answer;
    };
    form.SetPrompts(prompts);
  }
  ~ProductWindowTest() override {
    // The table is closed while the engine is still running; the form itself is destroyed only
    // after this body, when the engine has stopped.
    form.Table1->Close();
    vestrel::EngineStop();
  }

  std::string TablePath() const { return folder.filePath("catalog.dbf").toStdString(); }

  // Writes one undeleted record for each item, with "1" as its quantity. Tests that call this
  // again close the table first, so that the next Show opens the new file. The ASSERT ends only
  // this helper, not the test that called it.
  void WriteTable(const std::vector<std::string>& items) {
    std::vector<testing::DbfRecord> records;
    for (const std::string& item : items) records.push_back({false, {item, "1"}});
    ASSERT_TRUE(testing::WriteCharacterTable(TablePath(), {{"ITEM", 12}, {"QTY", 4}}, records));
  }

  // Showing the form also opens the table through its show event, but only if the form was hidden,
  // so loops hide it at the end of each pass. The wait for activation comes before the focus is
  // set, because keyboard focus belongs to the active window.
  void Show() {
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    View()->setFocus();
  }

  QTableView* View() const { return form.DBGrid1->View(); }
  QAbstractItemModel* Model() const { return form.DBGrid1->Model(); }
  // The row counts from the top of what the grid shows, so it matches a record number only while
  // the grid starts at the first record.
  QString Cell(int row, int column) const {
    return Model()->data(Model()->index(row, column), Qt::DisplayRole).toString();
  }
  int Rows() const { return Model()->rowCount(QModelIndex()); }

  // Keys go where the user's would: to the grid, or to the cell editor once
  // typing opened one.
  // The open cell editor, else the grid.
  QWidget* Focus() const {
    for (QLineEdit* editor : View()->viewport()->findChildren<QLineEdit*>()) {
      // Qt hides a closed editor and deletes it later, so a hidden one may still be among the
      // children and must not receive keys.
      if (editor->isVisible()) return editor;
    }
    return View();
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
    QTest::keyClick(Focus(), static_cast<Qt::Key>(key), modifiers);
  }
  // Looks up the target again for each event: the first character goes to the grid and may open an
  // editor, and the following ones must go to that editor. The character travels as the event's
  // text, so letters without a key code of their own, such as Cyrillic ones, can be typed too.
  // sendEvent returns after the event is handled, so results can be checked at once.
  void Type(const QString& text) const {
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(Focus(), &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(Focus(), &release);
    }
  }

  // Declared before the form, so it is destroyed after it and the folder outlives the window that
  // uses its files.
  QTemporaryDir folder;
  TcatdatForm form;
  QStringList errors;
  QStringList questions;
  bool answer = true;
};

TEST_F(ProductWindowTest, ATableMadeWithThreeFieldNamesShowsThreeColumnsInOrder) {
  {
    vestrel::TVestrelDataSet maker;
    maker.SetDatabaseName(vestrel::kDefaultDirectory);
    maker.SetTableName("catalog.dbf");
    vestrel::TCreateVestrelDataSet create;
    create.DBFTable = &maker;
    // The names are given in mixed case; the titles checked below are upper case.
    create.CreateFields = {"item;C;20;0", "SIZE;C;4;0", "Price;C;9;0"};
    create.DBFType = vestrel::TgsDBFTypes::DBaseIII;
    ASSERT_TRUE(create.Execute());
  }
  Show();
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  ASSERT_EQ(Model()->columnCount(QModelIndex()), 3);
  QStringList titles;
  for (int c = 0; c < 3; ++c) titles << Model()->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(titles, QStringList({"ITEM", "SIZE", "PRICE"}));
  EXPECT_GT(View()->columnWidth(0), View()->columnWidth(2)) << "20 characters against 9";
  EXPECT_GT(View()->columnWidth(2), View()->columnWidth(1));
  // Empty: one blank row to type into; insert and edit, nothing to move to.
  EXPECT_EQ(Rows(), 1);
  EXPECT_TRUE(form.DBNavigator1->Button(TNavigateBtn::nbInsert)->isEnabled());
  EXPECT_FALSE(form.DBNavigator1->Button(TNavigateBtn::nbNext)->isEnabled());
  EXPECT_FALSE(form.DBNavigator1->Button(TNavigateBtn::nbDelete)->isEnabled());
  EXPECT_EQ(form.DBNavigator1->Button(TNavigateBtn::nbPost)->toolTip(), "Post edit");

  // The first product typed into the blank row is appended.
  Type(QStringLiteral("Hammer"));
  // The first key typed into the blank row is enough to start an insert; no Insert key is needed.
  EXPECT_EQ(form.Table1->State(), dataset::TDataSetState::dsInsert);
  form.DBNavigator1->BtnClick(TNavigateBtn::nbPost);
  const auto records = StoredRecords(TablePath());
  ASSERT_EQ(records.size(), 1u);
  // The first byte is the deletion mark, a space for a record in use, so the name starts at the
  // second.
  EXPECT_EQ(records[0].substr(0, 7), " Hammer");
}

TEST_F(ProductWindowTest, TypingAndLeavingTheRowWritesTheRecordEscapeDropsIt) {
  WriteTable({"Hammer", "Nails"});
  Show();
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Cell(0, 0), "Hammer");
  EXPECT_EQ(View()->currentIndex().row(), 0);
  const std::string before = ReadFile(TablePath());

  // Typed, then Escape: nothing written, the cell shows the record again.
  Type(QStringLiteral("Saw"));
  EXPECT_EQ(form.Table1->State(), dataset::TDataSetState::dsEdit);
  Key(Qt::Key_Escape);
  EXPECT_EQ(form.Table1->State(), dataset::TDataSetState::dsBrowse);
  EXPECT_EQ(Cell(0, 0), "Hammer");
  // Compares the whole file, so a rewritten header would be noticed as well as a changed record.
  EXPECT_EQ(ReadFile(TablePath()), before);

  // Typed (in Unicode; the table is in code page 437), then the row is left.
  Type(QStringLiteral("M\u00FCller"));
  EXPECT_EQ(ReadFile(TablePath()), before) << "nothing written while the row is being edited";
  Key(Qt::Key_Down);
  EXPECT_EQ(form.Table1->State(), dataset::TDataSetState::dsBrowse);
  const auto records = StoredRecords(TablePath());
  ASSERT_EQ(records.size(), 2u);
  // One byte of mark, six for the name, six spaces up to the field's width of 12, then the
  // quantity padded to 4: 17 in all. The u with umlaut is the single byte 0x81 in code page 437,
  // so it takes one place.
  EXPECT_EQ(records[0], " M\x81ller      1   ");
  EXPECT_EQ(records[1].substr(0, 6), " Nails");
  EXPECT_EQ(Cell(0, 0), QStringLiteral("M\u00FCller"));
  EXPECT_EQ(View()->currentIndex().row(), 1);
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Each case writes a new table, sets its language driver byte, types one text and posts it. The
// same letter must give different bytes in different tables: U+0416 is 0xC6 in code page 1251 and
// 0x86 in 866. Text that the page cannot hold must be refused as a whole, with a message and
// without a substitute character.
TEST_F(ProductWindowTest, TextIsTypedInUnicodeAndStoredInTheTablesCodePage) {
  struct Case {
    uint8_t languageDriver;  // header byte 29
    QString typed;
    std::string stored;  // empty: refused with `refusal`
    QString refusal;
  };
  const QString euroIn437 = QStringLiteral(
      "The character \"\u20AC\" (U+20AC) cannot be stored in this table (code page 437). A "
      "table made in code page 1252 (Windows Western) would hold it.");
  const Case cases[] = {
      {0xC9, QStringLiteral("\u0416\u0443\u043A"), "\xC6\xF3\xEA", {}},  // Windows-1251
      {0x65, QStringLiteral("\u0416\u0443\u043A"), "\x86\xE3\xAA", {}},  // DOS 866
      {0x03, QStringLiteral("8,50 \u20AC"), "8,50 \x80", {}},            // Windows-1252
      // 437, declared or not: what it holds is stored as it is, Greek too.
      {0x00, QStringLiteral("\u03A9 \u00FC"), "\xEA \x81", {}},
      {0x01, QStringLiteral("\u2500\u03B1"), "\xC4\xE0", {}},
      {0x00, QStringLiteral("8,50 \u20AC"), "", euroIn437},
      {0x01, QStringLiteral("Sm\u00F8rrebr\u00F8d"), "",
       QStringLiteral("(U+00F8) cannot be stored")},
      {0x00, QStringLiteral("40\u00D725"), "", QStringLiteral("(U+00D7) cannot be stored")},
      {0x00, QStringLiteral("\u0416"), "",
       QStringLiteral("(code page 437). A table made in code page 1251 (Windows Cyrillic) would")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    // Showing the window opens the table only when it is closed, so without this the next pass
    // would go on with the old code page.
    form.Table1->Close();
    errors.clear();
    WriteTable({"x"});
    {
      std::fstream file(TablePath(), std::ios::binary | std::ios::in | std::ios::out);
      // Patched while the table is closed, so the next open reads the new byte.
      file.seekp(29);
      file.put(static_cast<char>(c.languageDriver));
    }
    Show();
    ASSERT_EQ(Rows(), 1);
    Type(c.typed);
    // Return ends the cell editor and the button then asks for the post; in the refused cases the
    // two steps together must give exactly one message.
    Key(Qt::Key_Return);
    form.DBNavigator1->BtnClick(TNavigateBtn::nbPost);
    const auto records = StoredRecords(TablePath());
    ASSERT_EQ(records.size(), 1u);
    if (c.stored.empty()) {
      EXPECT_EQ(records[0].substr(0, 3), " x ") << "nothing stored, no \"?\"";
      ASSERT_EQ(errors.size(), 1);
      EXPECT_TRUE(errors[0].contains(c.refusal)) << errors[0].toStdString();
    } else {
      // Skips the deletion mark and compares stored bytes; the next check reads the same cell back
      // as Unicode, so both directions of the conversion are covered.
      EXPECT_EQ(records[0].substr(1, c.stored.size()), c.stored);
      EXPECT_EQ(Cell(0, 0), c.typed);
      EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    }
    form.hide();
  }
}

// A second process holds the lock of record 1 while the user types. The first part keeps the lock
// to the end of the retries: the attempt fails with one message, and the keys typed meanwhile are
// dropped. The last part releases it during the retries: the edit starts, and the keys typed
// meanwhile follow the first one in order.
TEST_F(ProductWindowTest, TypingIntoARecordAnotherProgramHoldsSaysSoOnceAndEditsNothing) {
  WriteTable({"Hammer", "Nails"});
  Show();
  const std::string before = ReadFile(TablePath());
  const vestrel::DatasetTable& table = *form.Table1->Table();
  // The lock of a record lies at the table's lock base plus the record's offset in the file; for
  // the first record that offset is the header length.
  const uint32_t recordOne = table.fileLockBase + static_cast<uint32_t>(table.headerLength);
  const QString inWords = QString(kLockConflictText) + "\n\nVestrel Error 33, Subcode 1112  " +
                          QString::fromStdString(table.DiskName());
  // The keys typed while the lock is retried reach the grid from the engine's
  // pump, as the program's pump runs the user's events.
  int pumps = 0;
  std::function<void()> duringTheWait;
  platform::SetPumpHook([&] {
    // The counter goes up before the callback runs, so only the first pump types. Keys sent from
    // inside the callback cannot start it again if they pump too.
    if (pumps++ == 0 && duringTheWait) duringTheWait();
  });
  struct Unhook {
    // The hook refers to locals of this test, so it has to go on each way out, including a failed
    // ASSERT. Being declared after them, this object is destroyed before them.
    ~Unhook() { platform::SetPumpHook({}); }
  } unhook;
  vestrel::testing::SteppingClock clock;  // the retry window closes after a few attempts
  vestrel::testing::LockHolder holder({"hold-lock", TablePath(), std::to_string(recordOne), "1"});
  // Waits for the other process to report its lock; typing earlier could find the record free.
  ASSERT_EQ(holder.answer(), "locked");

  // These keys arrive while the lock for the "S" is still being tried, before any editor is open.
  duringTheWait = [&] { Type(QStringLiteral("aw")); };
  Type(QStringLiteral("S"));
  EXPECT_EQ(errors.join("\n--\n").toStdString(), inWords.toStdString())
      << "one message for the attempt, not one per key";
  EXPECT_EQ(form.Table1->State(), dataset::TDataSetState::dsBrowse);
  EXPECT_EQ(Focus(), View()) << "no cell editor opened";
  EXPECT_EQ(Cell(0, 0), "Hammer");
  // Typing again after the message is another attempt.
  pumps = 0;
  duringTheWait = nullptr;
  Type(QStringLiteral("x"));
  EXPECT_EQ(errors.size(), 2);
  EXPECT_EQ(ReadFile(TablePath()), before);

  // Released while the lock is retried: the attempt edits, with what was
  // typed meanwhile, and leaving the row writes it.
  errors.clear();
  // Counts from zero again, so that the new callback runs at the first pump of this attempt.
  pumps = 0;
  duringTheWait = [&] {
    Type(QStringLiteral("aw"));
    holder.Release();
  };
  Type(QStringLiteral("S"));
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  EXPECT_EQ(form.Table1->State(), dataset::TDataSetState::dsEdit);
  Key(Qt::Key_Down);
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  // The mark, then "S" from the first key, "aw" from the wait, and a padding space: nothing lost
  // or out of order.
  EXPECT_EQ(StoredRecords(TablePath())[0].substr(0, 5), " Saw ");
}

// Leaving a row posts it, so a failed write must also stop the move. The test checks that the
// typed text, the edit state and the current row all survive the failure, and that a second post
// then succeeds without typing again.
TEST_F(ProductWindowTest, APostThatFailsShowsTheErrorAndKeepsTheEditOnItsRow) {
  WriteTable({"Hammer", "Nails"});
  Show();
  const std::string before = ReadFile(TablePath());
  Type(QStringLiteral("Wrench"));
  {
    // The disk is full for every write while the row is left.
    vestrel::testing::SteppingClock clock;
    platform::InjectFault(platform::FaultOp::kWrite, 1, 112, -1);
    Key(Qt::Key_Down);
    // Cleared before the checks, because the post further down needs working writes.
    platform::ClearFaults();
  }
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith("Vestrel Error 112")) << errors[0].toStdString();
  EXPECT_EQ(form.Table1->State(), dataset::TDataSetState::dsEdit) << "the typing is not lost";
  EXPECT_EQ(View()->currentIndex().row(), 0) << "the grid stays on the edited row";
  EXPECT_EQ(Cell(0, 0), "Wrench");
  EXPECT_EQ(ReadFile(TablePath()), before);
  EXPECT_TRUE(form.DBNavigator1->Button(TNavigateBtn::nbPost)->isEnabled());

  // With room again, Post edit writes it.
  form.DBNavigator1->BtnClick(TNavigateBtn::nbPost);
  // Still the one message from the failed attempt, so this post reported nothing.
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(form.Table1->State(), dataset::TDataSetState::dsBrowse);
  EXPECT_EQ(StoredRecords(TablePath())[0].substr(0, 7), " Wrench");
}

// Opening an editor may put the dataset into edit state, but without typing it must not count as
// modified, whichever way the cell is left. Each case starts from a new file and names the way in,
// the cell and the way out.
TEST_F(ProductWindowTest, ACellOpenedAndLeftWithoutTypingWritesNothing) {
  auto cellCentre = [&](int row, int column) {
    // Worked out at each call, because the cell's position is known only once the rows of the
    // current table are laid out.
    return View()->visualRect(Model()->index(row, column)).center();
  };
  auto click = [&](int row, int column) {
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(row, column));
  };
  struct Case {
    const char* what;
    bool doubleClick;  // else F2
    int row;
    int column;
    std::function<void()> leave;
  };
  const Case cases[] = {
      {"F2, Down", false, 0, 0, [&] { Key(Qt::Key_Down); }},
      {"F2, Up", false, 1, 0, [&] { Key(Qt::Key_Up); }},
      {"double click, click on another row", true, 0, 1, [&] { click(2, 0); }},
      {"F2, Enter, Down", false, 1, 1,
       [&] {
         Key(Qt::Key_Return);
         Key(Qt::Key_Down);
       }},
      // The editor goes on to the next cell, then past the record's last one.
      {"F2, Tab, Tab", false, 0, 0,
       [&] {
         Key(Qt::Key_Tab);
         Key(Qt::Key_Tab);
       }},
      {"double click, Shift+Tab from the first cell", true, 1, 0,
       [&] { Key(Qt::Key_Backtab, Qt::ShiftModifier); }},
      {"F2, Next record", false, 0, 1, [&] { form.DBNavigator1->BtnClick(TNavigateBtn::nbNext); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form.Table1->Close();
    WriteTable({"Hammer", "Nails", "Saw"});
    const std::string before = ReadFile(TablePath());  // dated 1999: a post would redate it
    Show();
    click(c.row, c.column);
    if (c.doubleClick) {
      QTest::mouseDClick(View()->viewport(), Qt::LeftButton, Qt::NoModifier,
                         cellCentre(c.row, c.column));
    } else {
      Key(Qt::Key_F2);
    }
    // Without an open editor the case would pass without testing anything.
    ASSERT_NE(Focus(), View()) << "a cell editor is open";
    EXPECT_FALSE(form.Table1->Modified());
    c.leave();
    // An edit may still be open after leaving the cell, as long as it holds no change.
    EXPECT_FALSE(form.Table1->State() == dataset::TDataSetState::dsEdit && form.Table1->Modified());
    form.DBNavigator1->BtnClick(TNavigateBtn::nbFirst);  // any edit still open ends here
    EXPECT_EQ(form.Table1->State(), dataset::TDataSetState::dsBrowse);
    EXPECT_EQ(ReadFile(TablePath()), before);
    EXPECT_EQ(Cell(0, 0), "Hammer");
    form.hide();
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// The new row appears where the cursor was, but the file can only grow at its end. While
// inserting, the grid shows Hammer, a blank row, Nails and Saw; after the post the file holds
// Hammer, Nails, Saw and Wrench, and the grid has to follow that order.
TEST_F(ProductWindowTest, InsertInTheMiddleAppendsAtTheEndAndMovingBelowTheLastRowInserts) {
  WriteTable({"Hammer", "Nails", "Saw"});
  Show();
  Key(Qt::Key_Down);
  ASSERT_EQ(View()->currentIndex().row(), 1);
  Key(Qt::Key_Insert);
  EXPECT_EQ(form.Table1->State(), dataset::TDataSetState::dsInsert);
  ASSERT_EQ(Rows(), 4);
  EXPECT_EQ(Cell(1, 0), "");
  EXPECT_EQ(Cell(2, 0), "Nails");
  Type(QStringLiteral("Wrench"));
  Key(Qt::Key_Up);  // leaves the row: posted
  EXPECT_EQ(form.Table1->State(), dataset::TDataSetState::dsBrowse);
  auto records = StoredRecords(TablePath());
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1].substr(0, 6), " Nails");
  EXPECT_EQ(records[3].substr(0, 7), " Wrench") << "appended at the end";
  EXPECT_EQ(Cell(3, 0), "Wrench") << "and shown there";

  // Down from the last record opens a new one below it; left untouched, it
  // is dropped again and nothing is written.
  form.DBNavigator1->BtnClick(TNavigateBtn::nbLast);
  Key(Qt::Key_Down);
  EXPECT_EQ(form.Table1->State(), dataset::TDataSetState::dsInsert);
  EXPECT_EQ(Rows(), 5);
  EXPECT_EQ(View()->currentIndex().row(), 4);
  Key(Qt::Key_Up);
  EXPECT_EQ(form.Table1->State(), dataset::TDataSetState::dsBrowse);
  EXPECT_EQ(Rows(), 4);
  // Four records, not five: the untouched row never reached the file.
  EXPECT_EQ(StoredRecords(TablePath()).size(), 4u);
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(ProductWindowTest, TabFromTheLastCellPostsTheRowAndGoesToTheFirstCellOfTheNextRecord) {
  WriteTable({"A1", "A2", "A3"});
  Show();
  auto click = [&](int row, int column) {
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      View()->visualRect(Model()->index(row, column)).center());
  };
  auto at = [&] {
    return std::pair(View()->currentIndex().row(), View()->currentIndex().column());
  };

  // In the middle: the next record's first cell, the row just left written.
  click(0, 1);
  // Typing on a selected cell replaces its text, so the quantity becomes "7" and not "17".
  Type(QStringLiteral("7"));
  Key(Qt::Key_Tab);
  EXPECT_EQ(at(), std::pair(1, 0));
  EXPECT_EQ(form.Table1->RecNo(), 2);
  // The mark, "A1" padded to 12 and "7" padded to 4. Tab alone has written the row; no post was
  // asked for.
  EXPECT_EQ(StoredRecords(TablePath())[0], " A1          7   ");
  // Shift+Tab from the first cell: the previous record's last cell.
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(at(), std::pair(0, 1));
  EXPECT_EQ(form.Table1->RecNo(), 1);
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(at(), std::pair(0, 0));
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(at(), std::pair(0, 0)) << "nothing before the first record";

  // On the last record: a new row below it, not the first row again.
  click(2, 1);
  Type(QStringLiteral("9"));
  Key(Qt::Key_Tab);
  // Row 3 is the fourth row, just below the three records.
  EXPECT_EQ(at(), std::pair(3, 0));
  EXPECT_EQ(form.Table1->State(), dataset::TDataSetState::dsInsert);
  Type(QStringLiteral("Z"));
  Key(Qt::Key_Down);
  const auto records = StoredRecords(TablePath());
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0], " A1          7   ");
  EXPECT_EQ(records[2], " A3          9   ");
  EXPECT_EQ(records[3].substr(0, 3), " Z ");
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(ProductWindowTest, TabFromTheLastShownRowGoesOnToTheNextRecordNotToTheTopRow) {
  std::vector<std::string> items;
  for (int i = 1; i <= 60; ++i) items.push_back("P" + std::to_string(i));
  WriteTable(items);
  Show();
  // A row index counted from zero. With ten rows shown it would be 9, which is record 10 while the
  // grid starts at the first record, and Tab must then reach record 11.
  const int last = form.DBGrid1->VisibleRows() - 1;
  ASSERT_GT(last, 1);
  // There has to be a record below the last shown row, or Tab would start an insert instead of
  // scrolling.
  ASSERT_LT(last + 1, 60);
  QTest::mouseClick(View()->viewport(), Qt::LeftButton, Qt::NoModifier,
                    View()->visualRect(Model()->index(last, 1)).center());
  ASSERT_EQ(form.Table1->RecNo(), last + 1);
  Key(Qt::Key_Tab);
  EXPECT_EQ(form.Table1->RecNo(), last + 2);
  EXPECT_EQ(View()->currentIndex().column(), 0);
  // The row is taken from the current index, since the grid has to scroll to show this record.
  EXPECT_EQ(Cell(View()->currentIndex().row(), 0), QString("P%1").arg(last + 2));
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(form.Table1->RecNo(), last + 1);
  EXPECT_EQ(View()->currentIndex().column(), 1);
}

// The table starts empty, and the products are entered without the Insert key: finishing one row
// opens the next. This is done once with Tab and once with Down, and both must give the same five
// records in the order typed.
TEST_F(ProductWindowTest, FiveProductsTypedWithTabOrDownAreFiveRecordsInOrder) {
  struct Case {
    const char* how;
    bool down;  // Down after the price (then Home), else Tab
  };
  for (const Case& c : {Case{"Tab", false}, Case{"Down", true}}) {
    SCOPED_TRACE(c.how);
    form.Table1->Close();
    ASSERT_TRUE(
        testing::WriteCharacterTable(TablePath(), {{"NAME", 8}, {"SIZE", 3}, {"PRICE", 5}}, {}));
    Show();
    for (int i = 1; i <= 5; ++i) {
      Type(QString("Item%1").arg(i));
      Key(Qt::Key_Tab);
      Type(QString("S%1").arg(i));
      Key(Qt::Key_Tab);
      Type(QString("%1,50").arg(i));
      if (c.down) {
        Key(Qt::Key_Down);
        // Down stays in the price column, so Home goes back to the name; Tab gets there by itself.
        Key(Qt::Key_Home);
      } else {
        Key(Qt::Key_Tab);
      }
    }
    const auto records = StoredRecords(TablePath());
    ASSERT_EQ(records.size(), 5u);
    for (int i = 1; i <= 5; ++i) {
      // A single arg call fills all three places. For 1 the record is the mark, "Item1" padded to
      // 8, "S1" to 3 and "1,50" to 5, which makes 17 bytes.
      EXPECT_EQ(records[i - 1], QString(" Item%1   S%1 %1,50 ").arg(i).toStdString());
    }
    // The row the next product goes into is new and not written.
    EXPECT_EQ(form.Table1->State(), dataset::TDataSetState::dsInsert);
    EXPECT_EQ(View()->currentIndex().column(), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    form.hide();
  }
}

// Runs the same deletion first with Cancel and then with OK, each on a new table. Cancel must
// leave the file unchanged byte for byte; OK marks the record and takes its row out of the grid,
// while the file keeps all three records.
TEST_F(ProductWindowTest, DeleteAsksAndOnlyOkRemovesTheRowAndMarksTheRecord) {
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    form.Table1->Close();
    questions.clear();
    WriteTable({"Hammer", "Nails", "Saw"});
    const std::string before = ReadFile(TablePath());
    Show();
    Key(Qt::Key_Down);
    answer = ok;
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(questions, QStringList({"Delete record?"}));
    const auto records = StoredRecords(TablePath());
    ASSERT_EQ(records.size(), 3u) << "the record stays in the file";
    if (ok) {
      // An asterisk in the first byte is the dBASE mark for a deleted record.
      EXPECT_EQ(records[1][0], '*');
      ASSERT_EQ(Rows(), 2);
      EXPECT_EQ(Cell(0, 0), "Hammer");
      EXPECT_EQ(Cell(1, 0), "Saw");
    } else {
      EXPECT_EQ(ReadFile(TablePath()), before);
      EXPECT_EQ(Rows(), 3);
      EXPECT_EQ(Cell(1, 0), "Nails");
    }
    // The navigator's delete asks the same question.
    questions.clear();
    // Refused this time, so the records must equal those read after the first question.
    answer = false;
    form.DBNavigator1->Button(TNavigateBtn::nbDelete)->click();
    EXPECT_EQ(questions, QStringList({"Delete record?"}));
    EXPECT_EQ(StoredRecords(TablePath()), records);
    form.hide();
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// A window without a table must stay usable: one message, no columns or rows, disabled buttons,
// and keys that neither act nor add messages. The second half checks that showing it again retries
// the open.
TEST_F(ProductWindowTest, AMissingTableShowsTheErrorAnEmptyGridAndADisabledNavigator) {
  Show();
  // Where the table is made, with the path the program looked for as detail.
  EXPECT_EQ(errors, QStringList(QString(kNoProductTableText) + "\n\nCannot find file " +
                                folder.path() + "/CATALOG.DBF"));
  EXPECT_FALSE(form.Table1->Active());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(Model()->columnCount(QModelIndex()), 0);
  EXPECT_EQ(Rows(), 0);
  for (size_t i = 0; i < kNavigateButtonCount; ++i) {
    EXPECT_FALSE(form.DBNavigator1->Button(static_cast<TNavigateBtn>(i))->isEnabled()) << i;
  }
  Type(QStringLiteral("x"));
  Key(Qt::Key_Insert);
  EXPECT_EQ(errors.size(), 1) << "keys on the empty grid do nothing";

  // Shown again once the table exists: it opens.
  form.hide();
  WriteTable({"Hammer"});
  Show();
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(Cell(0, 0), "Hammer");
  EXPECT_TRUE(form.DBNavigator1->Button(TNavigateBtn::nbInsert)->isEnabled());
}

TEST_F(ProductWindowTest, ATableAnotherProgramHoldsOpenIsSaidInWordsByTheWindowAndExport) {
  WriteTable({"Hammer"});
  const std::string before = ReadFile(TablePath());
  // A spreadsheet's lock on the whole file: the share-mode lock taken by an
  // exclusive open in a second process.
  vestrel::testing::LockHolder holder({"hold-open", TablePath(), "0x12"});
  // The other process must have the file open before the window tries it.
  ASSERT_EQ(holder.answer(), "opened");
  const QString inWords = QString(kHeldOpenText) + ": " + folder.path() + "/catalog.dbf\n" +
                          kHeldOpenAdvice + "\n\nVestrel Error 32, Subcode 1204  " + folder.path() +
                          "/catalog.dbf";
  Show();
  EXPECT_EQ(errors.join("\n--\n").toStdString(), inWords.toStdString());
  EXPECT_FALSE(form.Table1->Active());

  errors.clear();
  const QString exported = folder.filePath("products.csv");
  // Replaces the file dialog, which would otherwise wait for a choice.
  form.CsvHooks.chooseFile = [&](QWidget*, bool) { return exported; };
  // Goes into the same list as the errors, so a report of success would break the comparison
  // below.
  form.CsvHooks.inform = [&](QWidget*, const QString& text) { errors << "said: " + text; };
  form.ExportButtonClick();
  // The table is still closed here, so the export meets the held file itself and must say so in
  // the same words as the window.
  EXPECT_EQ(errors.join("\n--\n").toStdString(), inWords.toStdString());
  // The failure comes before a target file is left behind.
  EXPECT_FALSE(QFile::exists(exported));
  EXPECT_EQ(ReadFile(TablePath()), before);
}

// Closing the window hides it with the edit still open, and the page build then has to write that
// edit before it reads the records. The file is checked before and after the build, so the post
// can only have come from the build.
TEST_F(ProductWindowTest, ClosingMidEditThenBuildLocalPostsTheEdit) {
  WriteTable({"Hammer", "Nails"});
  {
    SettingsStore store;
    store.WriteString(keys::kDatabase, keys::kField1, "Item");
    store.WriteInteger(keys::kDatabase, keys::kColumns, 1);
  }
  QTemporaryDir work;
  const QString previous = QDir::currentPath();
  // The page is written to the current folder, so the test moves to a temporary one and goes back
  // at the end.
  ASSERT_TRUE(QDir::setCurrent(work.path()));
  Show();
  Type(QStringLiteral("Wrench"));  // still in the cell editor
  form.BitBtn1->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.Table1->State(), dataset::TDataSetState::dsEdit) << "still pending";
  EXPECT_EQ(StoredRecords(TablePath())[0].substr(0, 7), " Hammer");

  QStringList messages;
  SettingsStore store;
  BuildLocal(*form.Table1, store, [&](const QString& m) { messages << m; });
  EXPECT_EQ(messages, QStringList({"catalog.htm created"}));
  EXPECT_EQ(StoredRecords(TablePath())[0].substr(0, 7), " Wrench");
  const std::string page = ReadFile(work.filePath("catalog.htm").toStdString());
  EXPECT_NE(page.find("Wrench"), std::string::npos);
  // The old name must be gone from the page: the build read the record after the post, not before
  // it.
  EXPECT_EQ(page.find("Hammer"), std::string::npos);
  EXPECT_EQ(form.Table1->State(), dataset::TDataSetState::dsBrowse);
  // Shown again, the grid has caught up with the walk: the last product is
  // current.
  Show();
  EXPECT_EQ(Cell(View()->currentIndex().row(), 0), "Nails");
  EXPECT_EQ(Cell(0, 0), "Wrench");
  QDir::setCurrent(previous);
  store.WriteString(keys::kDatabase, keys::kField1, "");
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// The build walks the same dataset that the visible grid is attached to. If the grid followed each
// step, it would repaint for 2000 records and force single reads, so the test counts both the
// model's signals and the read calls.
TEST_F(ProductWindowTest, BuildLocalWithTheWindowOpenReadsInBlocksAndTheGridFollowsOnceAtTheEnd) {
  std::vector<std::string> items;
  for (int i = 1; i <= 2000; ++i) items.push_back("P" + std::to_string(i));
  WriteTable(items);
  {
    SettingsStore store;
    store.WriteString(keys::kDatabase, keys::kField1, "Item");
    store.WriteInteger(keys::kDatabase, keys::kColumns, 1);
  }
  QTemporaryDir work;
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(work.path()));
  Show();
  ASSERT_GT(Rows(), 1);
  // Watched only from here on, so the signals of the first show are not counted.
  QSignalSpy changed(Model(), &QAbstractItemModel::dataChanged);
  QSignalSpy reset(Model(), &QAbstractItemModel::modelReset);
  // The counter keeps running from earlier reads; only the difference counts.
  const uint64_t reads = platform::FaultCalls(platform::FaultOp::kRead);

  SettingsStore store;
  BuildLocal(*form.Table1, store, nullptr);
  // 34,000 bytes of records read in blocks, not one read per product.
  EXPECT_LE(platform::FaultCalls(platform::FaultOp::kRead) - reads, 10u);
  EXPECT_NE(ReadFile(work.filePath("catalog.htm").toStdString()).find("P2000"), std::string::npos);
  // The grid took the walk's end once: the last product is current.
  EXPECT_LE(changed.count() + reset.count(), 1);
  EXPECT_EQ(Cell(View()->currentIndex().row(), 0), "P2000");
  EXPECT_FALSE(form.Table1->Table()->ReadAheadOn) << "the grid reads one record per read again";
  QDir::setCurrent(previous);
  store.WriteString(keys::kDatabase, keys::kField1, "");
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

}  // namespace
}  // namespace wareloom
