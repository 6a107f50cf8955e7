// Build Local end to end on the real product dataset: settings in a store,
// CATALOG.DBF in the program folder, catalog.htm in the working directory,
// each case's page compared byte for byte with its fixture in testdata/ (the
// date line by its pattern).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>

#include "catalog/build_local.h"
#include "catalog/dbf_fixture_test.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/dbf_file.h"
#include "engine/services/engine_start.h"
#include "platform/file_io.h"
#include "products/product_table.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace wareloom {
namespace {

using testing::DbfField;
using testing::DbfRecord;

// A fixture that is not there reads as "<missing>" and so fails its comparison.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The tests write catalog.dbf here for the dataset to find. The folder outlives a single test,
// unlike the temporary directories, so TearDown has to remove the table.
QString ProgramFolder() { return QString::fromStdString(vestrel::EngineOptions().programFolder); }

// The page with its date line put as "DATE", after checking the line's form.
QByteArray WithoutDate(const QByteArray& page) {
  // A page that is too short or has no well-formed date line comes back unchanged. Its third line
  // then differs from the fixture's "DATE" and the comparison fails, so a malformed date is not
  // hidden.
  QList<QByteArray> lines = page.split('\n');
  if (lines.size() < 3) return page;
  static const QRegularExpression date("^Last Update \\.\\.\\. (\\d{1,2}/\\d{1,2}/\\d{2})  -->\r$");
  QRegularExpressionMatch m = date.match(QString::fromLatin1(lines[2]));
  if (!m.hasMatch()) return page;
  lines[2] = "Last Update ... DATE  -->\r";
  return lines.join('\n');
}

// The common ground of the cases: each one changes only what it is about. "Field4" and "Field5"
// stay unset, and "Columns" is stored, so the count of headings is not used.
void StandardSettings(SettingsStore& store) {
  auto put = [&](const char* section, const char* key, const char* value) {
    store.WriteString(section, key, QString::fromUtf8(value));
  };
  put(keys::kCompanyInfo, keys::kName, "Brook Hardware");
  put(keys::kCompanyInfo, keys::kAddress, "4 Mill Lane");
  put(keys::kCompanyInfo, keys::kCity, "Kingston");
  put(keys::kCompanyInfo, keys::kProv, "ON");
  put(keys::kCompanyInfo, keys::kPcode, "K7L 1A1");
  put(keys::kCompanyInfo, keys::kTel, "613-555-0199");
  put(keys::kCompanyInfo, keys::kEmail, "sales@brook.example");
  put(keys::kWebPageSetup, keys::kPageTitle, "Brook Hardware Catalog");
  put(keys::kWebPageSetup, keys::kPageColor, "White");
  put(keys::kWebPageSetup, keys::kPageFontColor, "Black");
  put(keys::kWebPageSetup, keys::kPageHeading, "Our Products");
  put(keys::kWebPageSetup, keys::kPageParagraph, "Prices include tax.");
  put(keys::kTableSetup, keys::kTableHeadingFontColor, "White");
  put(keys::kTableSetup, keys::kTableHeadingBkColor, "Navy");
  put(keys::kTableSetup, keys::kTableCellFontColor, "Black");
  put(keys::kTableSetup, keys::kTableCellBkColor, "Silver");
  put(keys::kDatabase, keys::kField1, "Item");
  put(keys::kDatabase, keys::kField2, "Size");
  put(keys::kDatabase, keys::kField3, "Price");
  store.WriteInteger(keys::kDatabase, keys::kColumns, 3);
}

const std::vector<DbfField> kThreeFields = {{"ITEM", 20}, {"SIZE", 8}, {"PRICE", 8}};
// For the case that stores more columns than there are headings; it needs a table with all five
// fields.
const std::vector<DbfField> kFiveFields = {
    {"ITEM", 12}, {"SIZE", 6}, {"PRICE", 7}, {"COLOUR", 8}, {"STOCK", 4}};

// One table with its settings and the name of its expected page. The flag that opens a record
// marks it as deleted.
struct GoldenCase {
  const char* fixture;  // testdata/<fixture>.htm
  std::vector<DbfField> fields;
  std::vector<DbfRecord> records;
  // May be empty; the standard settings then stand as they are.
  std::function<void(SettingsStore&)> settings;  // after the standard ones
};

class CatalogGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.isValid());
    previous_ = QDir::currentPath();
    QDir::setCurrent(work_.path());
  }
  // Without the removal a later test would find this one's table, and the test of a missing table
  // would have one to open.
  void TearDown() override {
    QDir::setCurrent(previous_);
    QFile::remove(ProgramFolder() + "/catalog.dbf");
  }
  QTemporaryDir work_;
  // Kept apart from work_, whose listing must show the page alone.
  QTemporaryDir config_;

 private:
  QString previous_;
};

// Every case runs once per style, with its own settings store, table file and dataset, so that
// nothing carries over from the case before.
TEST_F(CatalogGolden, PagesOfEachCaseMatchTheirFixturesByteForByte) {
  const GoldenCase cases[] = {
      {"empty_table", kThreeFields, {}, nullptr},
      {"deleted_records",
       kThreeFields,
       {{false, {"Hammer", "16 oz", "12.95"}},
        {true, {"Old saw", "", "3.00"}},
        {false, {"Nails", "2 in", "4.50"}}},
       nullptr},
      {"columns_0",
       kThreeFields,
       {{false, {"Hammer", "16 oz", "12.95"}}, {false, {"Nails", "2 in", "4.50"}}},
       [](SettingsStore& s) { s.WriteInteger(keys::kDatabase, keys::kColumns, 0); }},
      {"columns_3_heading_2_empty",
       kThreeFields,
       {{false, {"Hammer", "16 oz", "12.95"}}},
       [](SettingsStore& s) { s.WriteString(keys::kDatabase, keys::kField2, ""); }},
      {"columns_7",
       kFiveFields,
       {{false, {"Paint", "1 L", "18.00", "Red", "12"}}},
       [](SettingsStore& s) {
         // All five headings are filled and 7 columns asked for. The table has five fields and the
         // build still succeeds, so the page asks for no sixth field; asking for one that is not
         // there is an error, as the next test shows.
         s.WriteString(keys::kDatabase, keys::kField4, "Colour");
         s.WriteString(keys::kDatabase, keys::kField5, "Stock");
         s.WriteInteger(keys::kDatabase, keys::kColumns, 7);
       }},
      {"markup_and_paragraph",
       kThreeFields,
       {{false, {"Hammer", "16 oz", "12.95"}}},
       [](SettingsStore& s) {
         // Name, heading and paragraph carry ampersands, tags, quotes and a line break, which
         // ToPageText hands on unchanged for the classic page. The two fixtures of this case
         // record what each style makes of them.
         s.WriteString(keys::kCompanyInfo, keys::kName, "Brook & Sons <Hardware>");
         s.WriteString(keys::kWebPageSetup, keys::kPageHeading, "<I>Our</I> \"Products\"");
         s.WriteString(keys::kWebPageSetup, keys::kPageParagraph,
                       "Prices include tax.\r\nOpen <B>daily</B> & Sundays.");
       }},
      {"code_pages",
       kThreeFields,
       // Code page 437 in the table: e acute, o umlaut, sharp s, a box line,
       // and sigma, alpha and a shade block, which Windows-1252 lacks.
       {{false,
         {"Caf\x82 table",
          "Gr\x94\xe1"
          "e 2",
          "\xc4\xc4 9"}},
        {false, {"\xe4\xe0\xb0", "", ""}}},
       [](SettingsStore& s) {
         // The settings are Unicode while the table is in code page 437, so both routes meet on
         // one page. In the classic one the omega and the snowman become &#937; and &#9731; and
         // the euro sign is the byte 0x80; the modern one gets all three as UTF-8.
         s.WriteString(keys::kCompanyInfo, keys::kCity, QString::fromUtf8("Montr\u00e9al"));
         s.WriteString(keys::kWebPageSetup, keys::kPageHeading,
                       QString::fromUtf8("\u03a9 Tools \u20ac \u2603"));
       }},
  };
  // With this variable set, even to nothing, the fixtures are overwritten by the pages just built
  // and then compared with themselves. Such a run passes whatever the pages hold, so the new
  // fixtures have to be read by a person.
  const bool update = qEnvironmentVariableIsSet("WARELOOM_WRITE_GOLDEN");
  // Each case in both styles: the classic page in <fixture>.htm, the modern
  // one, chosen by the setting, in modern_<fixture>.htm.
  for (const bool modern : {false, true}) {
    for (const GoldenCase& c : cases) {
      const QString name = QString(modern ? "modern_" : "") + c.fixture;
      SCOPED_TRACE(name.toStdString());
      QTemporaryDir config;
      SettingsStore store(config.path());
      StandardSettings(store);
      if (c.settings) c.settings(store);
      if (modern) {
        store.WriteString(keys::kWebPageSetup, keys::kPageStyle, "modern");
        // Pinned, because without it the page would take its language from the system's locale and
        // its bytes would depend on the machine.
        store.WriteString(keys::kWebPageSetup, keys::kPageLanguage, "en-CA");
      }
      ASSERT_TRUE(testing::WriteCharacterTable((ProgramFolder() + "/catalog.dbf").toStdString(),
                                               c.fields, c.records));
      // A new dataset for each case, gone at the end of the round, so that the next table is not
      // written under an open one.
      vestrel::TVestrelDataSet table;
      SetUpProductTable(table);
      std::vector<QString> said;
      BuildLocal(table, store, [&](const QString& m) { said.push_back(m); });
      EXPECT_EQ(said, std::vector<QString>{"catalog.htm created"});
      // BuildLocal opens the dataset when it is closed but does not close it again.
      EXPECT_TRUE(table.Active() && table.Eof()) << "left open at its end";
      QByteArray page = ReadAll(work_.filePath("catalog.htm"));
      QString fixture = QString(WARELOOM_CATALOG_TESTDATA) + "/" + name + ".htm";
      if (update) {
        // Closed at the end of this block, which puts the bytes on disk before the fixture is read
        // back below.
        QFile out(fixture);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(modern ? page : WithoutDate(page));
      }
      // Only the classic page is given today's date, so the modern one is compared as it is.
      EXPECT_EQ(modern ? page : WithoutDate(page), ReadAll(fixture));
    }
  }
}

TEST_F(CatalogGolden, MoreColumnsThanFieldsStopsAtTheFirstRecordAndKeepsThePage) {
  SettingsStore store(config_.path());
  StandardSettings(store);
  // Two more than the table's three fields. Fields count from 0, so the fourth one asked for is
  // index 3, the number in the expected error.
  store.WriteInteger(keys::kDatabase, keys::kColumns, 5);
  QFile::remove(work_.filePath("catalog.htm"));
  {
    QFile old(work_.filePath("catalog.htm"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous page\r\n");
  }
  ASSERT_TRUE(testing::WriteCharacterTable((ProgramFolder() + "/catalog.dbf").toStdString(),
                                           kThreeFields, {{false, {"Hammer", "16 oz", "1"}}}));
  vestrel::TVestrelDataSet table;
  SetUpProductTable(table);
  bool told = false;
  std::string error;
  try {
    BuildLocal(table, store, [&](const QString&) { told = true; });
  } catch (const std::exception& e) {
    error = e.what();
  }
  // The builder's own error arrives unchanged: WritePageFile holds it until the temporary file is
  // removed and then throws it again, rather than turning it into EFCreateError.
  EXPECT_EQ(error, "List index out of bounds (3)");
  EXPECT_FALSE(told);
  EXPECT_EQ(ReadAll(work_.filePath("catalog.htm")), "previous page\r\n");
  EXPECT_EQ(QDir(work_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"catalog.htm"})
      << "the part of the page written before the error is gone";
  // The lines keep what was appended before the error: the row's start and
  // its three cells.
  LineList memo;
  // The builder is called directly on a list in memory, because the page file keeps nothing of a
  // failed build.
  EXPECT_THROW(BuildCatalogPage(ReadCatalogSettings(store), "1/1/00", table, memo), std::exception);
  // Fatal on purpose: with fewer lines Count() - 4 would wrap around to a huge index.
  ASSERT_GE(memo.Count(), 4u);
  EXPECT_EQ(memo[memo.Count() - 4], "<TR>");
  // The last line is the third cell, the price "1"; nothing was added for the field that failed.
  EXPECT_NE(memo[memo.Count() - 1].find(">1</font></TD>"), std::string_view::npos);

  // With no record the loop asks for no field: the page is written.
  ASSERT_TRUE(testing::WriteCharacterTable((ProgramFolder() + "/catalog.dbf").toStdString(),
                                           kThreeFields, {}));
  // The same five columns over an empty table, through a new dataset that opens the file just
  // written.
  vestrel::TVestrelDataSet empty;
  SetUpProductTable(empty);
  BuildLocal(empty, store, nullptr);
  EXPECT_TRUE(ReadAll(work_.filePath("catalog.htm")).startsWith("<!-- Built with Wareloom"));
}

TEST_F(CatalogGolden, TableOfAnotherScriptIsShownWithReferencesInTheWindows1252Page) {
  SettingsStore store(config_.path());
  StandardSettings(store);
  // Byte 29 declares DOS Cyrillic (866): "Stol" in Cyrillic, then digits.
  ASSERT_TRUE(testing::WriteCharacterTable((ProgramFolder() + "/catalog.dbf").toStdString(),
                                           kThreeFields, {{false, {"\x91\xe2\xae\xab", "80", "9"}}},
                                           0x65));
  vestrel::TVestrelDataSet table;
  SetUpProductTable(table);
  // The fields must be read in the table's own page 866, which BuildLocal passes on as the stored
  // page. The bytes 91 E2 AE AB are then U+0421, U+0442, U+043E and U+043B, or 1057, 1090, 1086
  // and 1083 in the references below.
  BuildLocal(table, store, nullptr);
  QByteArray page = ReadAll(work_.filePath("catalog.htm"));
  EXPECT_TRUE(page.contains(
      "<TD bgcolor=\"Silver\"><font color=\"Black\">&#1057;&#1090;&#1086;&#1083;</font></TD>\r\n"))
      << page.toStdString();
  // Digits have a place in Windows-1252 and stay plain bytes.
  EXPECT_TRUE(page.contains("<font color=\"Black\">80</font>"));
}

TEST_F(CatalogGolden, TableThatGrewAfterTheOpenIsOnThePageWhole) {
  SettingsStore store(config_.path());
  StandardSettings(store);
  const std::string path = (ProgramFolder() + "/catalog.dbf").toStdString();
  ASSERT_TRUE(testing::WriteCharacterTable(path, kThreeFields, {{false, {"First", "1", "1"}}}));
  vestrel::TVestrelDataSet table;
  SetUpProductTable(table);
  // Opened before the table grows. BuildLocal finds it active and does not open it again, so a
  // record count kept from this moment would put a single row on the page.
  table.Open();
  ASSERT_EQ(table.RecordCount(), 1);
  // Another program appends while the product window is open.
  constexpr int kAdded = 5000;
  {
    // Denies nothing to others, as the dataset has the same file open.
    vestrel::DbfFile other(path, platform::kAccessReadWrite | platform::kShareDenyNone);
    ASSERT_TRUE(other.Activate());
    for (int i = 0; i < kAdded; ++i) {
      other.BlankRecord();
      other.PutFieldText(1, "Item " + std::to_string(i));
      ASSERT_TRUE(other.AppendRecord());
    }
  }
  BuildLocal(table, store, nullptr);
  const QByteArray page = ReadAll(work_.filePath("catalog.htm"));
  // One row for the heading, one for "First" and 5000 added ones: 5002.
  EXPECT_EQ(page.count("<TR>"), 1 + 1 + kAdded) << "the heading and every record";
  EXPECT_TRUE(page.contains(">Item 4999</font>"));
  // The closing tag shows that the page was written through to its end.
  EXPECT_TRUE(page.endsWith("</HTML>\r\n"));
}

TEST_F(CatalogGolden, MissingProductTableEndsTheBuildWithTheDatasetsErrorAndWritesNothing) {
  SettingsStore store(config_.path());
  StandardSettings(store);
  vestrel::TVestrelDataSet table;
  SetUpProductTable(table);
  // SetUpProductTable passes without the file; the error comes from the Open inside BuildLocal,
  // ahead of any work on the page.
  EXPECT_THROW(BuildLocal(table, store, nullptr), std::exception);
  EXPECT_FALSE(QFile::exists(work_.filePath("catalog.htm")));
}

}  // namespace
}  // namespace wareloom
