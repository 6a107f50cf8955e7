// CSV import into a product table through its dataset: a table of CSV files
// as spreadsheet programs save them and as users get them wrong, each with
// the records it imports or the problem it reports (and then the table byte
// for byte as it was); a second program holding the table lock; a cancel
// part way; a full disk part way.
#include "products/csv_import.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "engine/services/stepping_clock_test.h"
#include "platform/code_pages.h"
#include "platform/file_io.h"
#include "platform/file_size_limit_test.h"
#include "platform/temp_folder_test.h"
#include "platform/utf8.h"
#include "products/csv_text.h"
#include "products/engine_error_words.h"

namespace wareloom {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using Rows = std::vector<std::vector<std::string>>;

// Deny-none sharing, because handles of two programs are open on one table at once: SecondProgram
// opens it with this mode while the test's dataset has it open too.
constexpr uint8_t kShared = platform::kAccessReadWrite | platform::kShareDenyNone;

// The arguments of one DbfCreator::AddField call, in its order. For type N the width counts the
// point and the decimals: {"PRICE", 'N', 8, 2} holds at most 99999.99.
struct FieldSpec {
  const char* name;
  char type;
  int32_t width;
  int32_t decimals;
};

// A dBASE III table (code page 437) with `fields` and `rows` (field texts in
// the table's bytes).
std::string MakeTable(const TempFolder& folder, const std::vector<FieldSpec>& fields,
                      const Rows& rows = {}, const std::string& name = "catalog.dbf") {
  // The file is made in two steps: the creator writes the structure from the field list, then a
  // DbfFile opens the same path and appends the rows. The inner block ends the creator's life
  // before the second step opens the file.
  const std::string path = folder.Path(name);
  {
    vestrel::DbfCreator creator(path);
    for (const FieldSpec& f : fields) creator.AddField(f.name, f.type, f.width, f.decimals);
  }
  vestrel::DbfFile table(path, kShared);
  EXPECT_TRUE(table.Activate());
  for (const auto& row : rows) {
    // Blanking the record first means that a row shorter than the field list leaves its remaining
    // fields blank, instead of keeping the texts of the row before.
    table.BlankRecord();
    // Field numbers start at 1, so row[0] goes to field 1. A row must not have more texts than the
    // table has fields.
    for (size_t i = 0; i < row.size(); ++i) table.PutFieldText(static_cast<int32_t>(i + 1), row[i]);
    EXPECT_TRUE(table.AppendRecord());
  }
  return path;
}

// The sizes other tests calculate with come from here. A record is 17 bytes (deletion mark 1, NAME
// 10, SIZE 6) and the dBASE III header 97 (32, plus 32 for each of the two fields, plus 1 for the
// terminator). A change of the widths must be carried into the lock test, the full disk test and
// the cases that count characters.
const std::vector<FieldSpec> kProducts = {{"NAME", 'C', 10, 0}, {"SIZE", 'C', 6, 0}};

// Every live record's fields as UTF-8 without trailing blanks, read with the
// file engine alone (code page 437).
Rows RecordsOf(const std::string& path) {
  // A handle of its own, apart from the dataset under test, so the answer depends on the bytes in
  // the file and not on what the dataset remembers of its import.
  vestrel::DbfFile table(path, kShared);
  EXPECT_TRUE(table.Activate());
  Rows rows;
  // Records are numbered from 1, and the header's count sets the end: bytes lying behind the last
  // counted record do not show up here.
  for (int32_t n = 1; n <= table.recordCount; ++n) {
    EXPECT_TRUE(table.ReadRecord(n));
    if (table.IsDeleted()) continue;
    std::vector<std::string> row;
    for (int32_t f = 1; f <= table.fieldCount; ++f) {
      // The field text comes padded to the field's width, so the blanks at the end are cut; blanks
      // in front stay, as the case with two leading blanks needs.
      std::string bytes = table.GetFieldText(f);
      while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
      // Each code page 437 byte becomes one character and is appended as UTF-8, so texts compare
      // directly with the literals of the cases. The byte 0x82, for example, becomes \xC3\xA9.
      std::string text;
      for (char c : bytes)
        platform::AppendUtf8(text, platform::CodePageChar(437, static_cast<uint8_t>(c)));
      row.push_back(text);
    }
    rows.push_back(row);
  }
  return rows;
}

// Only names the folder and the table; the first PlanImport opens it. Declare it after the
// TempFolder it uses, so that it is destroyed, and its file let go, before the folder is.
struct DataSetOn {
  DataSetOn(const TempFolder& folder, const std::string& name = "catalog.dbf") {
    set.SetDatabaseName(folder.path());
    set.SetTableName(name);
  }
  vestrel::TVestrelDataSet set;
};

// Turns an exception into its message, so a test can search the text. A call that does not raise
// answers "no error", which holds none of the expected words, so the caller's search fails and the
// test with it. Anything not derived from std::exception passes through.
template <typename Call>
std::string ErrorOf(Call&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// ---- the table of cases ----

struct ImportCase {
  // Also the source of the test's name, in which each character but letters and digits becomes
  // '_'. Two cases must still differ after that, as GoogleTest refuses duplicate names.
  const char* what;
  std::string csv;
  Rows imported;        // when `problem` is empty: the records added
  const char* problem;  // else: a part of the problem text
};

// For new cases: a hex escape runs on through every hex digit behind it, so a letter a to f
// directly after one is written as an escape too, like the \x63 in the Munich case. Lengths sit on
// the limits: "  ten char" is exactly 10 characters and fits NAME, "An eleven c" is 11 and does
// not, and "S" with six blanks is 7 but fits SIZE because padding is not counted. `problem` is
// searched for in the first problem only, so a case with several must give the first one.
const ImportCase kCases[] = {
    {"a quoted comma",
     "NAME,SIZE\r\n\"Bolt, M4\",S\r\nNut,M\r\n",
     {{"Bolt, M4", "S"}, {"Nut", "M"}},
     ""},
    {"doubled quotes", "NAME,SIZE\n\"5\"\" tube\",\"\"\"L\"\"\"\n", {{"5\" tube", "\"L\""}}, ""},
    {"a line break in a quoted field",
     "NAME,SIZE\n\"two\r\nlines\",M\nlast,S",
     {{"two\r\nlines", "M"}, {"last", "S"}},
     ""},
    {"semicolons, names in another case", "name;Size\nBolt, M4;XL\n", {{"Bolt, M4", "XL"}}, ""},
    {"UTF-8 with a byte-order mark",
     "\xEF\xBB\xBFNAME,SIZE\nCaf\xC3\xA9,\xC3\x9F\n",
     {{"Caf\xC3\xA9", "\xC3\x9F"}},
     ""},
    {"UTF-8 without a mark",
     "NAME;SIZE\r\nM\xC3\xBC\x6E\x63hen;\xC2\xBD\r\n",
     {{"M\xC3\xBCnchen", "\xC2\xBD"}},
     ""},
    {"Windows-1252 bytes",
     "NAME,SIZE\nCaf\xE9,\xDF\nna\xEFve,\xBD\n",
     {{"Caf\xC3\xA9", "\xC3\x9F"}, {"na\xC3\xAFve", "\xC2\xBD"}},
     ""},
    {"columns in another order, a field without column",
     "SIZE\nXL\n\"\"\n",
     {{"", "XL"}, {"", ""}},
     ""},
    {"blanks kept in front, padding not counted",
     "NAME,SIZE\n\"  ten char\",\"S      \"\n",
     {{"  ten char", "S"}},
     ""},
    {"a column that matches no field",
     "NAME,COLOUR\nBolt,red\n",
     {},
     "line 1, column 2: column \"COLOUR\" matches no field of the table"},
    {"an empty column without a name at the end of each line",
     "NAME,SIZE,\nBolt,S,\n",
     {{"Bolt", "S"}},
     ""},
    {"a value in a column without a name",
     "NAME,,SIZE\nBolt,,S\nNut,M8,M\n",
     {},
     "line 3, column 2: a value in a column without a name"},
    {"two columns for one field",
     "NAME,name\nBolt,Nut\n",
     {},
     "names field NAME, as column 1 does"},
    {"a value too long",
     "NAME,SIZE\nBolt,S\nAn eleven c,M\n",
     {},
     "line 3, column 1 (NAME): \"An eleven c\" is 11 characters long; field NAME holds 10"},
    {"a character the code page cannot hold",
     "NAME,SIZE\nBolt,S\n\xE2\x82\xACuro,M\n",
     {},
     "line 3, column 1 (NAME): The character \"\xE2\x82\xAC\" (U+20AC) cannot be stored in this "
     "table (code page 437). A table made in code page 1252 (Windows Western) would hold it."},
    {"a problem after a quoted line break is on its own line",
     "NAME,SIZE\n\"a\nb\",\"12345678\"\n",
     {},
     "line 3, column 2 (SIZE)"},
    {"a row with too few fields",
     "NAME,SIZE\nBolt\n",
     {},
     "line 2: the row has 1 field; the header line names 2"},
    {"a quote that is never closed", "NAME,SIZE\n\"Bolt,S\n", {}, "begins on line 2 is not closed"},
    // Found after rows that were checked: the file's fault is the one problem.
    {"a quote never closed after rows with problems",
     "NAME,SIZE\nmuch too long,S\nBolt,S\n\"Nut,M\n",
     {},
     "a quoted field that begins on line 4 is not closed"},
    {"text after a closing quote after rows with problems",
     "NAME,SIZE\nmuch too long,S\n\"Nut\" M,M\n",
     {},
     "line 3: text follows the closing quote"},
    {"an empty file", "", {}, "the file is empty"},
    {"a byte-order mark alone", "\xEF\xBB\xBF", {}, "the file is empty"},
    {"a header only", "NAME,SIZE\r\n", {}, ""},
    // A UTF-8 file with a line pasted in from a Windows-1252 one: each line
    // in its own encoding, none turned into "cafÃ©".
    {"UTF-8 with one Windows-1252 line",
     "NAME,SIZE\ncaf\xC3\xA9 cr\xC3\xA8me,M\nna\xEFve,\xBD\r\n\xC2\xBD,S\n",
     {{"caf\xC3\xA9 cr\xC3\xA8me", "M"}, {"na\xC3\xAFve", "\xC2\xBD"}, {"\xC2\xBD", "S"}},
     ""},
    {"a quoted value across a Windows-1252 line and a UTF-8 one",
     "NAME,SIZE\ncaf\xC3\xA9,M\n\"na\xEF\nve\xC3\xA9\",S\n",
     {{"caf\xC3\xA9", "M"}, {"na\xC3\xAF\nve\xC3\xA9", "S"}},
     ""},
    {"the refusal names the Windows-1252 line that the code page cannot hold",
     "NAME,SIZE\ncaf\xC3\xA9,M\nbad \x80,S\n",
     {},
     "line 3, column 1 (NAME): The character \"\xE2\x82\xAC\" (U+20AC) cannot be stored in this "
     "table (code page 437)"},
    {"a byte-order mark and a line that is not UTF-8",
     "\xEF\xBB\xBFNAME,SIZE\ncaf\xC3\xA9,M\r\nna\xEFve,S\n",
     {},
     "line 3 is not valid UTF-8, though the file begins with a UTF-8 byte-order mark"},
    // Control characters of the file reach no terminal: they are escaped.
    {"control characters in a column name",
     "NAME,\x1B[2J\xC2\x9B"
     "SIZE\r\nBolt,S\n",
     {},
     "line 1, column 2: column \"\\x1B[2J\\u009BSIZE\" matches no field"},
    {"control characters in a value",
     "NAME,SIZE\nBolt,\"a\rb\x07"
     "wxyz\"\n",
     {},
     "line 2, column 2 (SIZE): \"a\\rb\\x07wxyz\" is 8 characters long; field SIZE holds 6"},
};

class CsvImportCases : public ::testing::TestWithParam<ImportCase> {};

// Each case gets a fresh folder and a table with one record, then goes one of two ways. Without a
// problem the plan is run and the records are compared; with one, the plan must be refused twice,
// by Ready() and again by RunImport.
TEST_P(CsvImportCases, ImportsTheRowsOrReportsTheProblemAndLeavesTheTableAsItWas) {
  const ImportCase& c = GetParam();
  TempFolder folder;
  const std::string path = MakeTable(folder, kProducts, {{"Old", "XS"}});
  // The whole file, header included, so that a later comparison also notices a changed header byte
  // or end mark, which RecordsOf would not show.
  const std::string before = ReadWholeFile(path);
  DataSetOn on(folder);
  ImportPlan plan = PlanImport(on.set, c.csv, "products.csv");
  if (*c.problem == '\0') {
    ASSERT_TRUE(plan.Ready()) << plan.ProblemText();
    EXPECT_EQ(plan.rowCount, static_cast<int32_t>(c.imported.size()));
    // nullptr gives an empty progress function, so nothing can cancel this import.
    const ImportResult result = RunImport(on.set, plan, nullptr);
    EXPECT_EQ(result.appended, static_cast<int32_t>(c.imported.size()));
    EXPECT_FALSE(result.cancelled);
    // The dataset is closed before the file is examined, so the check is made on what the import
    // left on disk.
    on.set.Close();
    // The record that was there stays first and the new ones follow in the order of the file; the
    // comparison is for the exact sequence, not only for the contents.
    Rows expected = {{"Old", "XS"}};
    expected.insert(expected.end(), c.imported.begin(), c.imported.end());
    EXPECT_EQ(RecordsOf(path), expected);
    if (c.imported.empty()) {
      EXPECT_EQ(ReadWholeFile(path), before) << "nothing to import, nothing written";
    }
  } else {
    // ASSERT rather than EXPECT: a plan without problems must end the test here, as problems[0] is
    // read next.
    ASSERT_FALSE(plan.Ready());
    EXPECT_NE(plan.problems[0].text.find(c.problem), std::string::npos) << plan.ProblemText();
    // The line feeds that ProblemText puts between problems are the one control character allowed.
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be negative
    // and count as below 0x20.
    for (char ch : plan.ProblemText())
      EXPECT_TRUE(ch == '\n' || static_cast<uint8_t>(ch) >= 0x20) << "a raw control character";
    // The plan is handed over in spite of its problems, to see that RunImport itself refuses it
    // and does not rely on its caller having asked Ready().
    EXPECT_NE(ErrorOf([&] { RunImport(on.set, plan, nullptr); }).find("Nothing was imported"),
              std::string::npos);
    on.set.Close();
    EXPECT_EQ(ReadWholeFile(path), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, CsvImportCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ImportCase>& info) {
                           // GoogleTest takes only letters, digits and underscores in the name of
                           // a parameterised test, so "a quoted comma" becomes "a_quoted_comma".
                           // The cast keeps isalnum within its range for bytes above 0x7F.
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(CsvImport, PlanNamesTheEncodingSeparatorFieldsWithoutColumnAndPreviewsRowsAsStored) {
  TempFolder folder;
  MakeTable(folder, {{"NAME", 'C', 10, 0}, {"SIZE", 'C', 6, 0}, {"PRICE", 'N', 8, 2}});
  DataSetOn on(folder);
  const ImportPlan plan = PlanImport(on.set, "price;name\n9,5;Caf\xE9   \n;Nut\n", "x.csv");
  ASSERT_TRUE(plan.Ready()) << plan.ProblemText();
  EXPECT_EQ(plan.encoding, CsvEncoding::kWindows1252);
  EXPECT_EQ(plan.separator, ';');
  // One entry per table field, in table order, not in the order of the file: NAME comes from
  // column 2, SIZE from none, PRICE from column 1.
  EXPECT_EQ(plan.fieldColumn, (std::vector<int32_t>{2, 0, 1}));
  // ASSERT, because the first note is read next. The count also shows that the decimal comma and
  // the Windows-1252 encoding add no note of their own.
  ASSERT_EQ(plan.notes.size(), 1u);
  EXPECT_EQ(plan.notes[0], "field SIZE has no column in the file: it is left blank");
  // A decimal comma is read; an empty number stays blank.
  EXPECT_EQ(plan.preview, (Rows{{"Caf\xC3\xA9", "", "9.50"}, {"Nut", "", ""}}));
}

// ---- values of each kind ----

struct ValueCase {
  // Joins both the header and the row of the case. It also decides what needs quoting: 9,50 stands
  // bare in a semicolon file but must be quoted in a comma file.
  char separator;
  const char* column;  // PRICE N(10,2), QTY N(4,0), BORN D or OK L
  const char* value;   // as written in the file (quoted where it holds the separator)
  const char* stored;  // as the preview shows it; nullptr when refused
  // A part of the problem text, looked at only when `stored` is nullptr.
  const char* problem = "";
  // Whether the value loses decimals on its way into the field; the plan's roundedCount must then
  // be 1, otherwise 0.
  bool rounded = false;
};

// Numbers as spreadsheets of many countries write them; a form that could be
// read two ways is refused, never read as a value a thousand times off.
const ValueCase kValueCases[] = {
    {',', "PRICE", "9.50", "9.50"},
    {',', "PRICE", "\"9,50\"", "9.50"},
    {';', "PRICE", "9,50", "9.50"},
    {';', "PRICE", "9.50", "9.50"},
    {';', "PRICE", "1.234,50", "1234.50"},
    {',', "PRICE", "\"1,234.50\"", "1234.50"},
    {',', "PRICE", "\"-12,345.5\"", "-12345.50"},
    {';', "PRICE", "1.234.567", "1234567.00"},
    {';', "PRICE", "0,125", "0.13", "", true},  // 0 leads no group of thousands
    {';', "PRICE", "1234,567", "1234.57", "", true},
    {',', "PRICE", "1.239", "1.24", "", true},
    {',', "PRICE", "1.2e1", "12.00"},
    {',', "PRICE", "\"1,234\"", nullptr,
     "\"1,234\" is ambiguous, a thousands separator or a decimal comma: write 1234 or 1.234"},
    {';', "PRICE", "-1,234", nullptr,
     "\"-1,234\" is ambiguous, a thousands separator or a decimal comma: write -1234 or -1,2340"},
    {';', "PRICE", "1.234", nullptr,
     "\"1.234\" is ambiguous, a thousands separator or a decimal point: write 1234 or 1,2340"},
    {',', "PRICE", "\"1,23,456\"", nullptr, "\"1,23,456\" is not a number"},
    {',', "PRICE", "\"12,34.5\"", nullptr, "\"12,34.5\" is not a number"},
    {',', "PRICE", "\"1.234,5.0\"", nullptr, "\"1.234,5.0\" is not a number"},
    {',', "PRICE", "9 EUR", nullptr, "\"9 EUR\" is not a number"},
    // Wider than the field: refused, never written in front of it.
    {',', "PRICE", "1234567.5", "1234567.50"},
    {',', "PRICE", "12345678", nullptr, "\"12345678\" needs 11 characters; field PRICE holds 10"},
    {',', "QTY", "9999", "9999"},
    {',', "QTY", "12345", nullptr, "\"12345\" needs 5 characters; field QTY holds 4"},
    {',', "QTY", "2.5", "3", "", true},
    {',', "BORN", "2024-02-29", "2024-02-29"},
    {',', "BORN", "20000229", "2000-02-29"},
    {',', "BORN", "1900-02-29", nullptr, "\"1900-02-29\" is not a date"},
    {',', "BORN", "2023-02-29", nullptr, "is not a date"},
    {',', "BORN", "2024-04-31", nullptr, "is not a date"},
    {',', "BORN", "2024-2-3", nullptr, "is not a date"},
    {',', "OK", "yes", "T"},
    {',', "OK", "maybe", nullptr, "\"maybe\" is not a logical value"},
};

// All cases share one table, which works because making a plan writes nothing. A single separator
// with three digits behind it and one to three in front, such as 1,234, has two readings and is
// refused; 1234,567 has four in front, so it can only be a decimal comma. Width counts the stored
// form: 1234567.5 becomes 1234567.50, exactly 10 characters, while 12345678 would be stored with
// ".00" and needs 11.
TEST(CsvImport, ValuesOfEachKindAreStoredAsReadOrRefusedNamingTheirLineAndColumn) {
  TempFolder folder;
  // NAME stands before the field under test and is filled to its full width with "ab" and blanks,
  // so a value written too far to the left would show up in it.
  MakeTable(folder, {{"NAME", 'C', 4, 0},
                     {"PRICE", 'N', 10, 2},
                     {"QTY", 'N', 4, 0},
                     {"BORN", 'D', 8, 0},
                     {"OK", 'L', 1, 0}});
  DataSetOn on(folder);
  for (const ValueCase& c : kValueCases) {
    const std::string sep(1, c.separator);
    const std::string csv = "NAME" + sep + c.column + "\nab" + sep + c.value + "\n";
    SCOPED_TRACE(csv);
    const ImportPlan plan = PlanImport(on.set, csv, "x.csv");
    if (c.stored) {
      // A failure is recorded and the loop goes on, so one bad case does not hide the rest as an
      // ASSERT would. Leaving the case here also keeps preview[0] from being read when there is no
      // row.
      if (!plan.Ready() || plan.preview.size() != 1) {
        ADD_FAILURE() << plan.ProblemText();
        continue;
      }
      // Finds the tested field's position in the table, which differs from its column in the file:
      // QTY is field 3 but column 2. The case's column must name a field of the table above, as
      // the search has no other end.
      size_t field = 0;
      while (plan.fieldNames[field] != c.column) ++field;
      EXPECT_EQ(plan.preview[0][field], c.stored);
      EXPECT_EQ(plan.preview[0][0], "ab") << "the field in front is untouched";
      EXPECT_EQ(plan.roundedCount, c.rounded ? 1 : 0);
    } else {
      // Exactly one problem: a refused value must not be reported a second time, for instance as
      // too wide as well as unreadable.
      if (plan.problems.size() != 1) {
        ADD_FAILURE() << "one problem expected: " << plan.ProblemText();
        continue;
      }
      EXPECT_EQ(plan.problems[0].line, 2);
      EXPECT_EQ(plan.problems[0].column, 2);
      EXPECT_NE(plan.problems[0].text.find(c.problem), std::string::npos) << plan.problems[0].text;
    }
  }
}

TEST(CsvImport, NumbersRoundedToTheirFieldAreCountedAndTheFirstIsNamed) {
  TempFolder folder;
  MakeTable(folder, {{"NAME", 'C', 4, 0}, {"PRICE", 'N', 8, 2}});
  DataSetOn on(folder);
  ImportPlan plan = PlanImport(on.set, "NAME,PRICE\na,1.50\nb,1.239\nc,2.0001\n", "x.csv");
  ASSERT_TRUE(plan.Ready()) << plan.ProblemText();
  // 1.239 becomes 1.24 and 2.0001 becomes 2.00, so both count. 1.50 has no more decimals than
  // PRICE keeps and does not.
  EXPECT_EQ(plan.roundedCount, 2);
  EXPECT_EQ(plan.notes, (std::vector<std::string>{
                            "2 numbers have more decimals than their fields keep and are rounded, "
                            "as the preview shows; the first: line 3, column 2 (PRICE): \"1.239\" "
                            "is stored as 1.24"}));
  // A second plan on the same dataset begins with a count of 0 and no notes; nothing carries over
  // from the plan before.
  plan = PlanImport(on.set, "NAME,PRICE\na,1.50\n", "x.csv");
  EXPECT_EQ(plan.roundedCount, 0);
  EXPECT_TRUE(plan.notes.empty());
}

TEST(CsvImport, ALineThatIsNotUtf8InAUtf8FileIsReadAsWindows1252AndTheNoteSaysWhich) {
  TempFolder folder;
  MakeTable(folder, kProducts);
  DataSetOn on(folder);
  const ImportPlan plan =
      PlanImport(on.set, "NAME,SIZE\ncaf\xC3\xA9,M\nna\xEFve,S\n\xE9t\xE9,L\n", "x.csv");
  ASSERT_TRUE(plan.Ready()) << plan.ProblemText();
  EXPECT_EQ(plan.encoding, CsvEncoding::kUtf8AndWindows1252);
  EXPECT_EQ(plan.preview,
            (Rows{{"caf\xC3\xA9", "M"}, {"na\xC3\xAFve", "S"}, {"\xC3\xA9t\xC3\xA9", "L"}}));
  EXPECT_EQ(plan.notes, (std::vector<std::string>{"line 3 is not UTF-8 and is read as "
                                                  "Windows-1252, and so is 1 more line; the "
                                                  "other lines are UTF-8"}));
}

TEST(CsvImport, EveryProblemOfEveryRowIsListedBeforeAnythingIsWritten) {
  TempFolder folder;
  const std::string path = MakeTable(folder, kProducts);
  const std::string before = ReadWholeFile(path);
  std::string csv = "NAME,SIZE\n";
  // Every second row is wrong in both columns: the name has 18 characters for a field of 10, and
  // code page 437 has no euro sign. That makes 150 * 2 = 300 problems, of which 100 are kept and
  // 200 are only counted.
  for (int i = 0; i < 150; ++i) csv += "fine,S\nmuch too long here,\xE2\x82\xAC\n";
  DataSetOn on(folder);
  const ImportPlan plan = PlanImport(on.set, csv, "x.csv");
  EXPECT_EQ(plan.problemCount, 300);
  EXPECT_EQ(plan.problems.size(), size_t(kMaxListedProblems));
  EXPECT_EQ(plan.problems[1].text.substr(0, 24), "line 3, column 2 (SIZE):");
  EXPECT_NE(plan.ProblemText().find("... and 200 more problems"), std::string::npos);
  EXPECT_THROW(RunImport(on.set, plan, nullptr), EImportError);
  on.set.Close();
  EXPECT_EQ(ReadWholeFile(path), before);
}

TEST(CsvImport, APathThatIsNoReadableFileIsAProblemThatSaysWhy) {
  TempFolder folder;
  MakeTable(folder, kProducts);
  // Has no SIZE column. That leads to a note and not to a problem, so the plan is ready.
  platform::testing::WriteWholeFile(folder.Path("ok.csv"), "NAME\nBolt\n");
  // Opening a pipe that nobody writes to blocks the reader, and /dev/zero has no end, so an import
  // that read either would hang or run on instead of failing. Both have to be recognised by their
  // kind.
  ASSERT_EQ(mkfifo(folder.Path("pipe.csv").c_str(), 0644), 0);
  const struct {
    std::string path;
    std::string problem;
  } cases[] = {
      {folder.Path("ok.csv"), ""},
      {folder.path(), folder.path() + " is a folder, not a CSV file"},
      {folder.Path("pipe.csv"),
       folder.Path("pipe.csv") + " is a device, pipe or socket, not a CSV file"},
      {"/dev/zero", "/dev/zero is a device, pipe or socket, not a CSV file"},
      {folder.Path("missing.csv"), "there is no file " + folder.Path("missing.csv")},
  };
  DataSetOn on(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ImportPlan plan = PlanImportFile(on.set, c.path);
    if (c.problem.empty()) {
      EXPECT_TRUE(plan.Ready()) << plan.ProblemText();
      EXPECT_EQ(plan.rowCount, 1);
    } else {
      // The whole text is compared: the problem is the only one and carries no line or column in
      // front, as it concerns the file as a whole.
      EXPECT_EQ(plan.ProblemText(), c.problem + "\n");
    }
  }
}

// ---- the table lock, cancel and a full disk ----

std::string ManyRows(int count) {
  // "item 99999" is exactly the 10 characters NAME holds, so up to 100000 rows make a plan without
  // problems.
  std::string csv = "NAME,SIZE\n";
  for (int i = 0; i < count; ++i) csv += "item " + std::to_string(i) + ",M\n";
  return csv;
}

// A second program on the table: forked before this one opens the table (so
// it shares none of its handles), it opens the table and tries its table
// lock when told, answers whether it got it, and holds it until it ends.
class SecondProgram {
 public:
  // Two pipes join the programs: commands go to the child through command_, its one-letter answer
  // comes back through `answer`. If a pipe cannot be made there is no child, and LockTable answers
  // false.
  explicit SecondProgram(const std::string& path) {
    int answer[2];
    if (pipe(answer) != 0 || pipe(command_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(answer[0]);
      // The child must close its own copy of the command pipe's write end. With that copy open its
      // last read would not see the pipe close, and the destructor would wait for the child
      // without end.
      close(command_[1]);
      char byte;
      // The child waits here before it opens the table, so the test decides when the lock is
      // tried. If the pipe closes without a command, the child ends and has not touched the table.
      if (read(command_[0], &byte, 1) == 1) {
        // A refused lock is reported, and the engine's report raises.
        try {
          // A refusal comes after a few readings of this clock, not seconds.
          vestrel::testing::SteppingClock clock;
          vestrel::DbfFile table(path, kShared);
          table.SetLockProtocol(0);  // the default protocol, as the dataset's
          const char locked = table.Activate() && table.LockTable() ? 'L' : 'F';
          (void)!write(answer[1], &locked, 1);
          (void)!read(command_[0], &byte, 1);  // until the pipe closes
        } catch (...) {
          (void)!write(answer[1], "F", 1);
        }
      }
      // _exit ends the child without running the exit handlers, the buffered output or the
      // destructors of the test's objects that it inherited by the fork. With a plain return it
      // would go on running the tests as a second copy.
      _exit(0);
    }
    // The parent gives up the child's ends. Without its own copy of the write end, a child that
    // dies unasked makes the read in LockTable return 0 instead of blocking.
    close(answer[1]);
    close(command_[0]);
    answer_ = answer[0];
  }
  ~SecondProgram() {
    // Closing the command pipe comes first: it ends whichever read the child is waiting in, and
    // with that the child and its lock. Waiting for the child before that would block both
    // programs.
    close(command_[1]);
    close(answer_);
    // Without a child pid_ is -1, which waitpid would take as any child of this process.
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // Asks for the table lock; true when the second program holds it.
  bool LockTable() {
    // Good for one call per object: the child takes a second byte as its sign to end, which gives
    // the lock up. 'L' is the only answer that means locked; a broken pipe or a refusal gives
    // false.
    char state = 'F';
    if (write(command_[1], "L", 1) != 1 || read(answer_, &state, 1) != 1) return false;
    return state == 'L';
  }

 private:
  pid_t pid_ = -1;
  int command_[2] = {-1, -1};
  int answer_ = -1;
};

TEST(CsvImportLock, ASecondProgramHoldingTheTableLockMakesTheImportRetryInItsWindowThenReport) {
  TempFolder folder;
  const std::string path = MakeTable(folder, kProducts, {{"Old", "XS"}});
  const std::string before = ReadWholeFile(path);
  // Forked before the dataset is opened, and holding the lock before the plan is made. That the
  // plan is ready all the same shows that planning does not need the table lock.
  SecondProgram other(path);
  ASSERT_TRUE(other.LockTable());
  DataSetOn on(folder);
  const ImportPlan plan = PlanImport(on.set, ManyRows(20), "x.csv");
  ASSERT_TRUE(plan.Ready());
  std::string error;
  {
    // The retry window closes after a few readings of this clock.
    vestrel::testing::SteppingClock clock;
    error = ErrorOf([&] { RunImport(on.set, plan, nullptr); });
    EXPECT_GT(clock.readings(), 1) << "the lock is retried in its window before the report";
  }
  // rfind from position 0 matches only at the very start, so this checks that the message begins
  // with the lock conflict words, followed by the engine's report.
  EXPECT_EQ(error.rfind(std::string(kLockConflictText) + "\n\nVestrel Error 33, Subcode ", 0), 0u)
      << error;
  EXPECT_NE(error.find("Nothing was imported"), std::string::npos) << error;
  EXPECT_EQ(ReadWholeFile(path), before);
  // The dataset goes on working, and imports once the lock is free.
  EXPECT_EQ(on.set.RecordCount(), 1);
}

TEST(CsvImportLock, AnImportHoldsOffASecondProgramsTableLockAndCountsItsRowsOnceAtTheEnd) {
  TempFolder folder;
  const std::string path = MakeTable(folder, kProducts);
  SecondProgram other(path);
  DataSetOn on(folder);
  const ImportPlan plan = PlanImport(on.set, ManyRows(1200), "x.csv");
  bool tried = false;
  // The progress function is the test's way into the middle of the import: it is called between
  // batches of rows, while RunImport holds the table lock.
  const ImportResult result = RunImport(on.set, plan, [&](int32_t done, int32_t) {
    // `tried` keeps LockTable to the one call that SecondProgram allows.
    if (done == 500 && !tried) {
      tried = true;
      EXPECT_FALSE(other.LockTable()) << "the table lock is held throughout";
      // The header's record count, which other programs go by, is written
      // once at the end.
      const std::string bytes = ReadWholeFile(path);
      // Bytes 4 to 7 of a dBASE header are the record count, low byte first. 500 would read F4 01
      // 00 00; they are still zero although 500 records are already in the file.
      EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0'));
      // 97 bytes of header, 500 records of 17 and one end mark make 8598. The 97 and 17 follow
      // from kProducts.
      EXPECT_EQ(bytes.size(), size_t(97 + 500 * 17 + 1)) << "500 records and the end mark";
    }
    return true;
  });
  // The expectations in the progress function run only if it is called with exactly 500; without
  // this check a different batch size would let the test pass with nothing examined.
  EXPECT_TRUE(tried);
  EXPECT_EQ(result.appended, 1200);
  on.set.Close();
  EXPECT_EQ(RecordsOf(path).size(), 1200u);
}

TEST(CsvImport, CancelPartWayCutsTheTableBackToWhatItWas) {
  TempFolder folder;
  const std::string path = MakeTable(folder, kProducts, {{"Old", "XS"}, {"Older", "S"}});
  // A piece of a record left past the end by a program killed in an append:
  // it is overwritten by the import and put back by the cancel.
  {
    std::string bytes = ReadWholeFile(path);
    // The last byte, where a dBASE file has its end mark, gives way to 11 bytes of a 17-byte
    // record. The header still counts two records, so the piece lies outside the table and only
    // the byte comparison below can tell whether it came back.
    bytes.pop_back();
    bytes += " half a rec";
    platform::testing::WriteWholeFile(path, bytes);
  }
  const std::string before = ReadWholeFile(path);
  DataSetOn on(folder);
  const ImportPlan plan = PlanImport(on.set, ManyRows(1200), "x.csv");
  std::vector<int32_t> seen;
  const ImportResult result = RunImport(on.set, plan, [&](int32_t done, int32_t total) {
    EXPECT_EQ(total, 1200);
    seen.push_back(done);
    // Lets the calls at 0 and 500 pass and cancels at 1000, when 200 of the rows are still to be
    // written and there are two batches to undo.
    return done < 1000;
  });
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.appended, 0);
  // Progress is asked once before the first row and then after every 500, and not again after the
  // answer false.
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 500, 1000}));
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_EQ(on.set.RecordCount(), 2);
  // The same plan runs through afterwards.
  EXPECT_EQ(RunImport(on.set, plan, nullptr).appended, 1200);
  EXPECT_EQ(on.set.RecordCount(), 1202);
}

// The limit leaves 40 * 17 + 5 = 685 bytes beyond the table's size, where 100 records need 1700.
// The 5 bytes make the limit fall inside a record, so the failed write can leave a piece of one
// that must be taken away again.
TEST(CsvImport, AFullDiskPartWayLeavesTheTableAsItWas) {
  TempFolder folder;
  const std::string path = MakeTable(folder, kProducts, {{"Old", "XS"}});
  const std::string before = ReadWholeFile(path);
  // Room for about 40 of the 100 records (17 bytes each).
  const int64_t answer =
      platform::testing::UnderFileSizeLimit(before.size() + 40 * 17 + 5, [&]() -> int64_t {
        vestrel::testing::SteppingClock clock;
        DataSetOn on(folder);
        const ImportPlan plan = PlanImport(on.set, ManyRows(100), "x.csv");
        // Outcomes come back as numbers, to be judged outside the limit: 1 for the expected error,
        // 2 for a plan that was refused, 3 for an error with other words or none.
        if (!plan.Ready()) return 2;
        const std::string error = ErrorOf([&] { RunImport(on.set, plan, nullptr); });
        // Disk full (112) reported by the engine, then the import's own words.
        return error.find("Vestrel Error 112") != std::string::npos &&
                       error.find("Nothing was imported") != std::string::npos
                   ? 1
                   : 3;
      });
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(ReadWholeFile(path), before);
}

// Runs a Python peer over `path`; answers what it printed, "" when it failed.
std::string PeerOutput(const std::string& script, const std::string& path) {
  // Script and path are each put between single quotes for the shell, so neither may contain one;
  // the script below uses double quotes throughout. Standard error joins the output, so that
  // Python's message about a missing module can be found in it.
  const std::string command = "/usr/bin/python3 -c '" + script + "' '" + path + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose gives the peer's exit status. One that ends with an error is answered as "failed: " and
  // whatever it printed; an empty answer from the popen check above means that it could not be
  // started.
  return pclose(pipe) == 0 ? out : "failed: " + out;
}

TEST(CsvImport, ImportedRecordsAreReadBackByAPeer) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
  TempFolder folder;
  const std::string path = MakeTable(folder, kProducts, {{"Old", "XS"}});
  DataSetOn on(folder);
  // Values that another reader could easily get wrong: a letter outside ASCII, a line break inside
  // a field and doubled quotes. The peer is told code page 437, the one MakeTable's tables have,
  // and prints JSON, in which the line break appears as \n.
  const ImportPlan plan =
      PlanImport(on.set, "NAME;SIZE\nCaf\xC3\xA9;\"1\n2\"\n\"a \"\"b\"\"\";M\n", "x.csv");
  ASSERT_TRUE(plan.Ready()) << plan.ProblemText();
  ASSERT_EQ(RunImport(on.set, plan, nullptr).appended, 2);
  on.set.Close();
  const std::string out = PeerOutput(
      "import sys, json, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], encoding=\"cp437\")\n"
      "print(len(t), json.dumps([[r[\"NAME\"], r[\"SIZE\"]] for r in t], ensure_ascii=False))",
      path);
  // A peer without the dbfread module skips the test; any other failure stays in `out` and fails
  // the comparison below.
  if (out.find("No module named") != std::string::npos) GTEST_SKIP() << "python3-dbfread missing";
  EXPECT_EQ(out, "3 [[\"Old\", \"XS\"], [\"Caf\xC3\xA9\", \"1\\n2\"], [\"a \\\"b\\\"\", \"M\"]]\n");
}

TEST(CsvImport, AReadOnlyDatasetAndAChangedTableAreRefused) {
  TempFolder folder;
  const std::string path = MakeTable(folder, kProducts);
  DataSetOn on(folder);
  const ImportPlan plan = PlanImport(on.set, ManyRows(3), "x.csv");
  on.set.Close();
  on.set.SetReadOnly(true);
  // The plan was made while the table could be written, so its own checks know nothing of the
  // read-only state; the refusal has to come from RunImport.
  EXPECT_NE(ErrorOf([&] { RunImport(on.set, plan, nullptr); }).find("without write access"),
            std::string::npos);
  on.set.Close();
  on.set.SetReadOnly(false);
  std::remove(path.c_str());
  // Same file name and field names, but NAME is 12 wide instead of 10. The plan holds 16 bytes per
  // row and this table needs 18, so its bytes would land in the wrong fields. RunImport must
  // notice this from the structure kept in the plan.
  MakeTable(folder, {{"NAME", 'C', 12, 0}, {"SIZE", 'C', 6, 0}});
  EXPECT_NE(ErrorOf([&] { RunImport(on.set, plan, nullptr); }).find("has changed"),
            std::string::npos);
}

TEST(CsvImport, TablesWithAFieldCsvDoesNotCarryAreRefused) {
  TempFolder folder;
  MakeTable(folder, {{"NAME", 'C', 10, 0}, {"NOTES", 'M', 10, 0}});
  DataSetOn on(folder);
  const ImportPlan plan = PlanImport(on.set, "NAME\nBolt\n", "x.csv");
  // The file does not mention NOTES, so the refusal comes from the table's structure alone. A
  // blank field with a note, as for other fields without a column, is not enough for type M.
  EXPECT_NE(plan.ProblemText().find("field NOTES is of type M"), std::string::npos);
}

}  // namespace
}  // namespace wareloom
