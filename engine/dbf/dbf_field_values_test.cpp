#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/dbf/dbf_file.h"
#include "engine/services/dates.h"
#include "engine/services/error_codes.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;

constexpr uint8_t kExclusiveReadWrite = 0x12;

struct Column {
  const char* name;
  char type;
  uint8_t width;
  uint8_t decimals;
};

// A table file of one record written byte by byte: header, descriptors,
// terminator (and the back-link area of a Visual FoxPro table), the record.
std::string TableFile(uint8_t version, const std::vector<Column>& columns,
                      const std::string& record) {
  const size_t backlink = version == 0x30 ? 263 : 0;
  const size_t headerLength = 32 + 32 * columns.size() + 1 + backlink;
  size_t recordLength = 1;
  for (const Column& c : columns) recordLength += c.width;
  std::string bytes(32, '\0');
  bytes[0] = static_cast<char>(version);
  bytes[4] = 1;
  bytes[8] = static_cast<char>(headerLength & 0xFF);
  bytes[9] = static_cast<char>(headerLength >> 8);
  bytes[10] = static_cast<char>(recordLength & 0xFF);
  bytes[11] = static_cast<char>(recordLength >> 8);
  for (const Column& c : columns) {
    std::string descriptor(32, '\0');
    std::memcpy(descriptor.data(), c.name, std::strlen(c.name));
    descriptor[11] = c.type;
    descriptor[16] = static_cast<char>(c.width);
    descriptor[17] = static_cast<char>(c.decimals);
    bytes += descriptor;
  }
  bytes += '\x0D';
  bytes += std::string(backlink, '\0');
  std::string body = " " + record;
  body.resize(recordLength, ' ');
  return bytes + body + '\x1A';
}

struct Report {
  int32_t code;
  int32_t subcode;
  std::string text;
  bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << "(" << r.code << ", " << r.subcode << ", \"" << r.text << "\")";
}

// A table that keeps its reports and notifications instead of raising them.
class RecordingTable : public DbfFile {
 public:
  using DbfFile::DbfFile;
  using DbfFile::FindTypedField;
  void ReportError(int32_t code, int32_t subcode, const char* text) override {
    reports.push_back({code, subcode, text ? text : ""});
  }
  void Notify(uint8_t event, int32_t argument) override { events.emplace_back(event, argument); }

  std::vector<Report> reports;
  std::vector<std::pair<uint8_t, int32_t>> events;
};

// CATALOG.DBF in a private folder, opened, its one record read.
class FieldValuesTest : public ::testing::Test {
 protected:
  RecordingTable& Open(const std::vector<Column>& columns, const std::string& record = "",
                       uint8_t version = 0x03) {
    const std::string path = folder_.Path("CATALOG.DBF");
    WriteWholeFile(path, TableFile(version, columns, record));
    table_ = std::make_unique<RecordingTable>(path, kExclusiveReadWrite);
    EXPECT_EQ(table_->kindTag, kKindDbfFile);
    EXPECT_TRUE(table_->Activate());
    EXPECT_TRUE(table_->ReadRecord(1));
    table_->reports.clear();
    table_->events.clear();
    return *table_;
  }

  // The record's bytes after the deletion byte.
  std::string Fields() const {
    return std::string(table_->recordBuffer.begin() + 1,
                       table_->recordBuffer.begin() + table_->recordLength);
  }

  TempFolder folder_;
  std::unique_ptr<RecordingTable> table_;
};

TEST_F(FieldValuesTest, PutFieldTextJustifiesByTypeAndCutsAtTheWidth) {
  struct Case {
    char type;
    const char* text;
    const char* stored;
  } cases[] = {
      {'C', "abc", "abc  "},      {'N', "abc", "  abc"}, {'C', "abcdefgh", "abcde"},
      {'N', "abcdefgh", "abcde"}, {'D', "ab", "ab   "},  {'L', "ab", "ab   "},
      {'F', "ab", "   ab"},       {'X', "ab", "   ab"},  {'C', "", "     "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " " + c.text);
    RecordingTable& table = Open({{"F1", c.type, 5, 0}}, "zzzzz");
    EXPECT_TRUE(table.PutFieldText(1, c.text));
    EXPECT_EQ(Fields(), c.stored);
    EXPECT_EQ(table.ChangeFlags[1], 1);
    EXPECT_EQ(table.events, (std::vector<std::pair<uint8_t, int32_t>>{{kNotifyFieldStored, 1}}));
    EXPECT_EQ(table.GetFieldText(1), c.stored);
  }
}

TEST_F(FieldValuesTest, GetFieldTextStopsAtAZeroByte) {
  RecordingTable& table = Open({{"NAME", 'C', 6, 0}}, std::string("ab\0cd ", 6));
  EXPECT_EQ(table.GetFieldText(1), "ab");
  EXPECT_EQ(table.GetString(1), std::string("ab\0cd", 5));
}

TEST_F(FieldValuesTest, FieldNumbersOutsideTheTableGiveEmptyResultsAndStoreNothing) {
  RecordingTable& table = Open({{"NAME", 'C', 4, 0}, {"QTY", 'N', 4, 0}}, "abcd  12");
  table.Field(2);
  for (int32_t n : {0, -1, 3}) {
    EXPECT_EQ(table.GetFieldText(n), "");
    EXPECT_EQ(table.GetString(n), "");
    EXPECT_EQ(table.GetNumber(n), 0);
    EXPECT_EQ(table.GetDate(n), 0);
    EXPECT_FALSE(table.GetLogical(n));
    EXPECT_FALSE(table.PutFieldText(n, "x"));
    EXPECT_FALSE(table.PutString(n, "1"));
    EXPECT_FALSE(table.PutNumber(n, 1));
    EXPECT_FALSE(table.PutDate(n, 2451545));
    EXPECT_FALSE(table.PutLogical(n, true));
  }
  EXPECT_EQ(Fields(), "abcd  12");
  EXPECT_TRUE(table.reports.empty());
  EXPECT_EQ(table.currentField, &table.fields[1]);
  table.GetString(1);
  EXPECT_EQ(table.currentField, &table.fields[0]);
}

TEST_F(FieldValuesTest, DisplayTextByType) {
  struct Case {
    Column column;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {{"F", 'C', 5, 0}, "abc  ", "abc"},
      {{"F", 'C', 5, 0}, "  abc", "  abc"},
      {{"F", 'N', 4, 0}, "   7", "7"},
      {{"F", 'N', 6, 2}, "      ", "0.00"},
      {{"F", 'F', 6, 1}, "      ", "0.0"},
      {{"F", 'N', 6, 2}, " -1.50", "-1.50"},
      {{"F", 'M', 10, 0}, "         3", "---MEMO---"},
      {{"F", 'M', 10, 0}, "          ", "---memo---"},
      {{"F", 'M', 10, 0}, "         0", "---memo---"},
      {{"F", 'G', 10, 0}, "        12", "-GENERAL--"},
      {{"F", 'G', 10, 0}, "          ", "-general--"},
      {{"F", 'B', 10, 0}, "         1", "--BINARY--"},
      {{"F", 'B', 10, 0}, "          ", "--binary--"},
      {{"F", 'L', 1, 0}, "y", "T"},
      {{"F", 'L', 1, 0}, "N", "F"},
      {{"F", 'L', 1, 0}, " ", "F"},
      {{"F", 'D', 8, 0}, "20000101", DayNumberToDisplayText(2451545)},
      {{"F", 'D', 8, 0}, "        ", DayNumberToDisplayText(-1)},
      {{"F", 'X', 3, 0}, " a ", " a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.column.type) + " [" + c.bytes + "]");
    RecordingTable& table = Open({c.column}, c.bytes);
    EXPECT_EQ(table.GetString(1), c.shown);
  }
  EXPECT_TRUE(table_->reports.empty());
}

TEST_F(FieldValuesTest, NumbersAreFormattedToTheFieldAndNeverTurnedIntoAsterisks) {
  struct Case {
    uint8_t width;
    uint8_t decimals;
    long double value;
    const char* stored;  // nullptr: refused with 1011
    const char* shown;   // the number in the refusal
  } cases[] = {
      {8, 2, 3.14159L, "    3.14", ""},
      {8, 2, -1.5L, "   -1.50", ""},
      {5, 0, 12.6L, "   13", ""},
      {3, 0, 2.5L, "  3", ""},
      {3, 0, -2.5L, " -3", ""},
      {6, 2, 0.125L, "  0.13", ""},
      {4, 0, 9999, "9999", ""},
      {5, 2, -0.001L, " 0.00", ""},
      {8, 2, 12345678.5L, nullptr, "12345678.50"},
      {4, 0, 99999, nullptr, "99999"},
      {4, 0, -9999, nullptr, "-9999"},
      {6, 2, HUGE_VALL, nullptr, "inf"},
      {6, 2, NAN, nullptr, "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.value));
    RecordingTable& table = Open({{"PRICE", 'N', c.width, c.decimals}}, "#########");
    const std::string before = Fields();
    EXPECT_EQ(table.PutNumber(1, c.value), c.stored != nullptr);
    if (c.stored) {
      EXPECT_EQ(Fields(), c.stored);
      EXPECT_TRUE(table.reports.empty());
    } else {
      EXPECT_EQ(Fields(), before);
      EXPECT_EQ(table.reports, (std::vector<Report>{{kErrNumberTooWide, kSubStoreNumber,
                                                     std::string("PRICE - ") + c.shown}}));
      EXPECT_EQ(table.ChangeFlags[1], 0);
    }
  }
}

TEST_F(FieldValuesTest, PutNumberTakesOnlyNumericAndMemoTypes) {
  for (char type : {'N', 'F', 'B', 'G', 'M'}) {
    RecordingTable& table = Open({{"F", type, 10, 0}});
    EXPECT_TRUE(table.PutNumber(1, 42)) << type;
    EXPECT_EQ(Fields(), "        42");
  }
  // I, T and Y are binary forms only in Visual FoxPro tables.
  for (char type : {'C', 'D', 'L', 'I', 'T', 'Y'}) {
    RecordingTable& table = Open({{"F", type, 10, 0}}, "unchanged!");
    EXPECT_FALSE(table.PutNumber(1, 42)) << type;
    EXPECT_EQ(Fields(), "unchanged!");
    EXPECT_EQ(table.reports, (std::vector<Report>{{kErrFieldType, kSubFieldType, ""}}));
  }
}

TEST_F(FieldValuesTest, NumberReadsAndTheInvalidNumberMessage) {
  struct Case {
    Column column;
    std::string bytes;
    long double value;
    bool invalid;
  } cases[] = {
      {{"QTY", 'N', 8, 2}, "   12.50", 12.5L, false},
      {{"QTY", 'N', 8, 2}, "        ", 0, false},
      {{"QTY", 'N', 8, 2}, "  -0.25 ", -0.25L, false},
      {{"QTY", 'N', 8, 0}, "     .5 ", 0.5L, false},
      {{"QTY", 'N', 8, 0}, "  1.5E2 ", 150, false},
      {{"QTY", 'C', 8, 0}, "123     ", 123, false},
      {{"QTY", 'M', 10, 0}, "        17", 17, false},
      {{"QTY", 'N', 8, 2}, std::string(8, '\0'), 0, false},
      // A wide field's number is read past its leading blanks.
      {{"QTY", 'N', 40, 0}, std::string(35, ' ') + "12345", 12345, false},
      {{"QTY", 'N', 8, 2}, "  12,50 ", 0, true},
      {{"QTY", 'N', 8, 2}, "********", 0, true},
      {{"QTY", 'N', 8, 2}, "  1 2   ", 0, true},
      {{"QTY", 'C', 8, 0}, "abc     ", 0, true},
      // Beyond any value: unreadable, not infinity.
      {{"QTY", 'N', 8, 0}, "1e999999", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.bytes + "]");
    RecordingTable& table = Open({c.column}, c.bytes);
    long double tried = 99;
    EXPECT_EQ(table.TryGetNumber(1, &tried), !c.invalid);
    EXPECT_EQ(tried, c.value);
    EXPECT_TRUE(table.reports.empty());
    EXPECT_EQ(table.GetNumber(1), c.value);
    if (c.invalid) {
      std::string value = c.bytes.substr(0, c.bytes.find_last_not_of(' ') + 1);
      EXPECT_EQ(table.reports,
                (std::vector<Report>{{kErrFieldType, kSubUnreadable,
                                      "Invalid number in field CATALOG->QTY (" + value + ")"}}));
      EXPECT_EQ(table.lastError, kErrFieldType);
    } else {
      EXPECT_TRUE(table.reports.empty());
    }
  }
}

TEST_F(FieldValuesTest, AnInvalidNumberIsShownCutTo31Characters) {
  const std::string text = "1," + std::string(39, '9');
  RecordingTable& table = Open({{"LONG", 'N', 41, 0}}, text);
  EXPECT_EQ(table.GetNumber(1), 0);
  ASSERT_EQ(table.reports.size(), 1u);
  EXPECT_EQ(table.reports[0].text,
            "Invalid number in field CATALOG->LONG (" + text.substr(0, 31) + ")");
}

TEST_F(FieldValuesTest, PutStringStoresByType) {
  struct Case {
    Column column;
    const char* text;
    bool stored;
    const char* bytes;
    Report report;
  } cases[] = {
      {{"N", 'N', 8, 2}, "3.14159", true, "    3.14", {}},
      {{"N", 'N', 8, 2}, "  -7   ", true, "   -7.00", {}},
      {{"N", 'N', 8, 2}, "", true, "    0.00", {}},
      {{"N", 'N', 8, 2}, "12,5", false, "########", {kErrFieldType, kSubStoreNumber, ""}},
      {{"N", 'N', 8, 2}, "abc", false, "########", {kErrFieldType, kSubStoreNumber, ""}},
      {{"N", 'N', 4, 0}, "12345", false, "####", {kErrNumberTooWide, kSubStoreNumber, "N - 12345"}},
      // F keeps the text as given, unread.
      {{"F", 'F', 6, 1}, "12,5", true, "  12,5", {}},
      {{"C", 'C', 6, 0}, "abc", true, "abc   ", {}},
      {{"D", 'D', 8, 0}, "20000101", true, "20000101", {}},
      {{"D", 'D', 8, 0}, "", true, "        ", {}},
      {{"D", 'D', 8, 0}, "20001301", false, "########", {kErrFieldType, kSubStoreDate, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.column.type) + " [" + c.text + "]");
    RecordingTable& table = Open({c.column}, "##########");
    EXPECT_EQ(table.PutString(1, c.text), c.stored);
    EXPECT_EQ(Fields(), c.bytes);
    if (c.report.code == 0) {
      EXPECT_TRUE(table.reports.empty());
    } else {
      EXPECT_EQ(table.reports, std::vector<Report>{c.report});
    }
  }
}

TEST_F(FieldValuesTest, PutStringReadsAtMost32Characters) {
  RecordingTable& table = Open({{"N", 'N', 40, 0}});
  // Leading blanks do not count; a 33rd character is not read at all.
  EXPECT_TRUE(table.PutString(1, "   " + std::string(32, '1') + "x"));
  EXPECT_FALSE(table.PutString(1, std::string(31, '1') + "x"));
  EXPECT_EQ(table.reports, (std::vector<Report>{{kErrFieldType, kSubStoreNumber, ""}}));
}

TEST_F(FieldValuesTest, DatesReadAndStored) {
  RecordingTable& table = Open({{"BORN", 'D', 8, 0}, {"NAME", 'C', 8, 0}}, "20261345abc");
  EXPECT_EQ(table.GetDate(1), 0);
  EXPECT_EQ(table.reports,
            (std::vector<Report>{{kErrFieldType, kSubUnreadable,
                                  "Invalid date in field CATALOG->BORN (20261345)"}}));
  table.reports.clear();

  EXPECT_TRUE(table.PutDate(1, 2451545));
  EXPECT_EQ(table.GetFieldText(1), "20000101");
  EXPECT_EQ(table.GetDate(1), 2451545);
  EXPECT_TRUE(table.PutDate(1, 0));
  EXPECT_EQ(table.GetFieldText(1), "        ");
  EXPECT_EQ(table.GetDate(1), 0);
  EXPECT_TRUE(table.reports.empty());

  EXPECT_FALSE(table.PutDate(1, -1));
  EXPECT_EQ(table.reports, (std::vector<Report>{{kErrFieldType, kSubStoreDate, ""}}));
  // A field of another type refuses a date without a report.
  table.reports.clear();
  EXPECT_FALSE(table.PutDate(2, 2451545));
  EXPECT_EQ(table.GetFieldText(2), "abc     ");
  EXPECT_TRUE(table.reports.empty());
}

TEST_F(FieldValuesTest, LogicalsReadThroughTheTrueLetters) {
  struct Case {
    const char* bytes;
    bool value;
  } cases[] = {{"T", true},  {"t", true},  {"y", true},  {"J", true},  {"j", true},
               {"F", false}, {"N", false}, {" ", false}, {"?", false}, {"\0", false}};
  for (const Case& c : cases) {
    RecordingTable& table = Open({{"OK", 'L', 1, 0}}, std::string(c.bytes, 1));
    EXPECT_EQ(table.GetLogical(1), c.value) << c.bytes;
  }
  RecordingTable& table = Open({{"OK", 'L', 1, 0}, {"NAME", 'C', 1, 0}}, "?x");
  EXPECT_TRUE(table.PutLogical(1, true));
  EXPECT_EQ(table.GetFieldText(1), "T");
  EXPECT_TRUE(table.PutLogical(1, false));
  EXPECT_EQ(table.GetFieldText(1), "F");
  EXPECT_FALSE(table.PutLogical(2, true));
  EXPECT_EQ(table.GetFieldText(2), "x");
  EXPECT_EQ(table.reports, (std::vector<Report>{{kErrFieldType, kSubFieldType, ""}}));
}

TEST_F(FieldValuesTest, TypedLookupAcceptsItsRelatedTypes) {
  RecordingTable& table = Open({{"FC", 'C', 1, 0},
                                {"FN", 'N', 1, 0},
                                {"FF", 'F', 1, 0},
                                {"FD", 'D', 8, 0},
                                {"FL", 'L', 1, 0},
                                {"FM", 'M', 10, 0},
                                {"FB", 'B', 10, 0},
                                {"FG", 'G', 10, 0},
                                {"FI", 'I', 4, 0},
                                {"FY", 'Y', 8, 0}});
  struct Case {
    char asked;
    const char* accepted;  // the fields' type letters
  } cases[] = {{'N', "NFMBGI"}, {'G', "MBG"}, {'D', "D"}, {'L', "L"}};
  for (const Case& c : cases) {
    for (const FieldDescriptor& field : table.fields) {
      table.reports.clear();
      const bool accepted = std::string(c.accepted).find(field.type) != std::string::npos;
      SCOPED_TRACE(std::string(1, c.asked) + " " + field.Name());
      EXPECT_EQ(table.FindTypedField(field.Name(), c.asked), accepted ? &field : nullptr);
      if (accepted) {
        EXPECT_TRUE(table.reports.empty());
      } else {
        EXPECT_EQ(table.reports,
                  (std::vector<Report>{{kErrFieldType, kSubFieldType, field.Name()}}));
      }
    }
  }
  table.reports.clear();
  EXPECT_EQ(table.FindTypedField("nothing", 'N'), nullptr);
  EXPECT_EQ(table.reports, (std::vector<Report>{{kErrNoSuchField, kSubFindField, "nothing"}}));
}

TEST_F(FieldValuesTest, ByNameFormsFindTheirFieldOrGiveTheEmptyResult) {
  RecordingTable& table =
      Open({{"PRICE", 'N', 6, 2}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"NAME", 'C', 4, 0}},
           "  1.2520000101Tabcd");
  EXPECT_EQ(table.GetNumberByName("price"), 1.25L);
  EXPECT_EQ(table.GetDateByName("Born"), 2451545);
  EXPECT_TRUE(table.GetLogicalByName("ok "));
  EXPECT_EQ(table.GetStringByName("name"), "abcd");
  EXPECT_EQ(table.GetFieldTextByName("PRICE"), "  1.25");
  EXPECT_TRUE(table.PutNumberByName("PRICE", 2));
  EXPECT_TRUE(table.PutDateByName("BORN", 0));
  EXPECT_TRUE(table.PutLogicalByName("OK", false));
  EXPECT_TRUE(table.PutStringByName("NAME", "xy"));
  EXPECT_TRUE(table.PutFieldTextByName("PRICE", "9"));
  EXPECT_EQ(Fields(), "     9        Fxy  ");
  EXPECT_TRUE(table.reports.empty());

  // The display text is looked up without a report; the others report.
  EXPECT_EQ(table.GetStringByName("MISSING"), "");
  EXPECT_TRUE(table.reports.empty());
  EXPECT_EQ(table.GetDateByName("MISSING"), -1);
  EXPECT_EQ(table.GetDateByName("NAME"), -1);
  EXPECT_EQ(table.GetNumberByName("BORN"), 0);
  EXPECT_FALSE(table.GetLogicalByName("PRICE"));
  EXPECT_FALSE(table.PutStringByName("MISSING", "1"));
  EXPECT_EQ(table.reports, (std::vector<Report>{{kErrNoSuchField, kSubFindField, "MISSING"},
                                                {kErrFieldType, kSubFieldType, "NAME"},
                                                {kErrFieldType, kSubFieldType, "BORN"},
                                                {kErrFieldType, kSubFieldType, "PRICE"},
                                                {kErrNoSuchField, kSubFindField, "MISSING"}}));
  EXPECT_EQ(Fields(), "     9        Fxy  ");
}

TEST_F(FieldValuesTest, BlankRecordLeavesNumbersAtZeroAndFlagsEveryField) {
  RecordingTable& table = Open({{"NAME", 'C', 10, 0},
                                {"QTY", 'N', 6, 1},
                                {"RATE", 'F', 4, 0},
                                {"TINY", 'N', 2, 2},
                                {"BORN", 'D', 8, 0}},
                               std::string("abcdefghij") + "  12.5" + "   7" + " 1" + "20001231");
  table.recordBuffer[0] = '*';
  table.BlankRecord();
  EXPECT_EQ(table.recordBuffer[0], ' ');
  // A field too narrow for "0.00" stays blank, unreported.
  EXPECT_EQ(Fields(), "             0.0   0          ");
  EXPECT_EQ(table.recordBuffer.back(), 0x1A);
  EXPECT_EQ(table.ChangeFlags, std::vector<uint8_t>(6, 1));
  EXPECT_TRUE(table.reports.empty());
  ASSERT_FALSE(table.events.empty());
  EXPECT_EQ(table.events.back(), (std::pair<uint8_t, int32_t>{kNotifyBlanked, 0}));
}

// Visual FoxPro's binary forms: I, M, G integers, B double, Y currency, T
// day and milliseconds.
TEST_F(FieldValuesTest, VisualFoxProBinaryFormsRoundTrip) {
  const std::vector<Column> columns = {{"I", 'I', 4, 0}, {"B", 'B', 8, 2}, {"Y", 'Y', 8, 4},
                                       {"T", 'T', 8, 0}, {"M", 'M', 4, 0}, {"G", 'G', 4, 0},
                                       {"N", 'N', 5, 1}};
  RecordingTable& table = Open(columns, "", 0x30);
  table.BlankRecord();
  std::string blank(4 + 8 + 8, '\0');
  blank += std::string("\x51\x44\x1A\x00\x00\x00\x00\x00", 8);  // day 1721425, 0 ms
  blank += std::string(8, '\0') + "  0.0";
  EXPECT_EQ(Fields(), blank);
  EXPECT_EQ(table.GetString(5), "---memo---");
  EXPECT_EQ(table.GetString(6), "-general--");

  EXPECT_TRUE(table.PutNumber(1, -7.9L));
  EXPECT_EQ(table.GetNumber(1), -7);
  EXPECT_TRUE(table.PutNumber(2, 3.25L));
  EXPECT_EQ(table.GetNumber(2), 3.25L);
  EXPECT_TRUE(table.PutNumber(5, 12));
  EXPECT_EQ(table.GetNumber(5), 12);
  EXPECT_EQ(table.GetString(5), "---MEMO---");
  EXPECT_TRUE(table.PutNumber(6, 3));
  EXPECT_EQ(table.GetString(6), "-GENERAL--");

  // 2 January of year 1 at 00:00:01.500.
  const long double moment = 2 * 86400000.0L + 1500;
  EXPECT_TRUE(table.PutNumber(4, moment));
  EXPECT_EQ(table.GetNumber(4), moment);
  const uint8_t* t = table.recordBuffer.data() + table.fields[3].offset;
  EXPECT_EQ(t[0] | t[1] << 8 | t[2] << 16 | t[3] << 24, 1721427);
  EXPECT_EQ(t[4] | t[5] << 8, 1500);

  // Currency read and stored back keeps every value to the ten-thousandth.
  for (int64_t units : {int64_t{31}, int64_t{12345}, int64_t{-43}, int64_t{922337203685477}}) {
    uint8_t* y = table.recordBuffer.data() + table.fields[2].offset;
    for (int i = 0; i < 8; ++i)
      y[i] = static_cast<uint8_t>(static_cast<uint64_t>(units) >> (8 * i));
    EXPECT_TRUE(table.PutNumber(3, table.GetNumber(3)));
    int64_t back = 0;
    for (int i = 7; i >= 0; --i) back = (back << 8) | y[i];
    EXPECT_EQ(back, units);
  }

  // Text stored into a binary form is read as a number.
  EXPECT_TRUE(table.PutString(1, " 42 "));
  EXPECT_EQ(table.GetNumber(1), 42);
  EXPECT_FALSE(table.PutString(1, "4x"));
  EXPECT_EQ(table.GetNumber(1), 42);
  EXPECT_TRUE(table.PutString(3, "1.2345"));
  EXPECT_EQ(table.GetNumber(3), 1.2345L);
  EXPECT_TRUE(table.PutString(2, "-0.5"));
  EXPECT_EQ(table.GetNumber(2), -0.5L);

  // A number that a form cannot hold is refused, the bytes kept.
  table.reports.clear();
  const std::string before = Fields();
  EXPECT_FALSE(table.PutNumber(1, 3e9L));
  EXPECT_FALSE(table.PutNumber(3, 1e16L));
  EXPECT_FALSE(table.PutNumber(4, NAN));
  EXPECT_FALSE(table.PutNumber(2, 1e400L));
  EXPECT_EQ(Fields(), before);
  ASSERT_EQ(table.reports.size(), 4u);
  EXPECT_EQ(table.reports[0], (Report{kErrNumberTooWide, kSubStoreNumber, "I - 3000000000"}));
}

TEST_F(FieldValuesTest, BlankDateTimeHalvesReadAsTheirDefaults) {
  RecordingTable& table = Open({{"T", 'T', 8, 0}}, "        ", 0x30);
  EXPECT_EQ(table.GetNumber(1), (2415019.0L - 1721425) * 86400000);
}

}  // namespace
}  // namespace vestrel
