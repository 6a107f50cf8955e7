// Record search: FindRecord with its option bits over every field kind, its
// start and end records, and the dataset's Locate and Lookup on top of it.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset/data_link.h"

#include "engine/access/dbf_table.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/dbf_creator.h"
#include "platform/file_io.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;

struct Row {
  const char* name;
  double price;
  const char* day;  // YYYYMMDD
  bool ok;
  const char* note;  // "" for no memo
};

// NAME C 10, PRICE N 8.2, DAY D, OK L, NOTE M; record 3 is deleted.
const Row kRows[] = {
    {"ABC", 1.5, "19980406", true, "first line\r\nsecond abc line"},
    {"ABX", 2.25, "20240229", false, ""},
    {"XADC", 3, "19991231", true, "gone"},
    {"ADC", 0.1, "20000101", false, "x"},
    {"  abc", 1.5, "19980406", false, ""},
};

std::string MakeSearchTable(const TempFolder& folder) {
  const std::string path = folder.path() + "/search.dbf";
  {
    DbfCreator creator(path);
    creator.AddField("NAME", 'C', 10, 0);
    creator.AddField("PRICE", 'N', 8, 2);
    creator.AddField("DAY", 'D', 8, 0);
    creator.AddField("OK", 'L', 1, 0);
    creator.AddField("NOTE", 'M', 10, 0);
  }
  DbfFile table(path, 0x42);
  EXPECT_TRUE(table.Activate());
  for (const Row& row : kRows) {
    table.BlankRecord();
    table.PutString(1, row.name);
    table.PutNumber(2, row.price);
    table.PutFieldText(3, row.day);
    table.PutLogical(4, row.ok);
    const std::string note = row.note;
    if (!note.empty()) table.WriteMemoData(5, note.data(), static_cast<int32_t>(note.size()));
    EXPECT_TRUE(table.AppendRecord());
  }
  EXPECT_TRUE(table.GoToRecord(3));
  EXPECT_TRUE(table.DeleteRecord());
  return path;
}

TEST(FindRecord, OptionBitsAndFieldKinds) {
  TempFolder folder;
  DbfTable table(MakeSearchTable(folder), 0x42);
  ASSERT_TRUE(table.Activate());
  table.ShowDeleted = false;
  struct Case {
    const char* what;
    uint16_t options;
    const char* text;
    int32_t field;  // in
    uint16_t match;
    int32_t record;  // found (0: none)
    int32_t fieldOut;
  } cases[] = {
      {"ignore case, whole field", 1 | 2, "abc", 1, 1, 1, 1},
      {"whole field, case kept", 2, "abc", 1, 0, 0, 1},
      {"whole field needs all of it", 1 | 2, "ab", 1, 0, 0, 1},
      {"anywhere, to the end free", 0, "BC", 1, 2, 1, 1},
      {"from the start", 32, "BC", 1, 0, 0, 1},
      {"from the start, prefix", 32, "AB", 1, 1, 1, 1},
      {"wildcards: star first", 1 | 4, "*bc", 1, 2, 1, 1},
      {"wildcards: star last", 1 | 4, "ab*", 1, 1, 1, 1},
      {"wildcards: question mark", 4, "A?C", 1, 1, 1, 1},
      {"wildcards: question mark skips XADC", 4 | 32, "ADC", 1, 1, 4, 1},
      {"wildcards without star: the whole text", 4, "AB", 1, 0, 0, 1},
      {"deleted record hidden", 2, "XADC", 1, 0, 0, 1},
      {"leading blanks are characters", 1 | 2, "ABC", 0, 1, 1, 1},
      {"every field: the memo's second line", 1, "ABC LINE", 5, 20, 1, 5},
      {"number equal after rounding", 0, "2.25", 2, 1, 2, 2},
      {"number, another form", 0, "1.50", 2, 1, 1, 2},
      {"not a number", 0, "abc", 2, 0, 0, 2},
      {"date", 0, "20240229", 3, 1, 2, 3},
      {"date typed in the user's format", 0, "1/1/2000", 3, 1, 4, 3},
      {"logical named alone", 0, "f", 4, 1, 2, 4},
      {"logical true letters", 0, "y", 4, 1, 1, 4},
      {"logicals are not searched over every field", 0, "T", 0, 0, 0, 5},
      {"wildcards: a logical takes the letter after the star", 4, "*T", 4, 1, 1, 4},
      {"wildcards: a logical takes the letter before the star", 4, "f*", 4, 1, 2, 4},
      {"wildcards: a lone star is any logical", 4, "*", 4, 1, 1, 4},
      {"empty text", 0, "", 0, 0, 0, 0},
      {"field number beyond the fields", 0, "ABC", 6, 0, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(table.GoToRecord(4));
    table.SearchOptions = c.options;
    int32_t field = c.field;
    int32_t record = 0;
    EXPECT_EQ(table.FindRecord(c.text, &field, 0, &record), c.match);
    if (c.match != 0) {
      EXPECT_EQ(record, c.record);
      EXPECT_EQ(table.currentRecord, c.record) << "the table is on the record found";
      EXPECT_EQ(field, c.fieldOut);
    } else {
      EXPECT_EQ(record, 0);
      EXPECT_EQ(table.currentRecord, 4) << "back on the record it was on";
    }
    EXPECT_FALSE(table.ReadAheadOn) << "read-ahead as it was";
  }
}

TEST(FindRecord, StartAndLastRecordBoundTheSearch) {
  TempFolder folder;
  DbfTable table(MakeSearchTable(folder), 0x42);
  ASSERT_TRUE(table.Activate());
  table.ShowDeleted = true;
  table.SearchOptions = 1;  // ignore case, anywhere
  struct {
    int32_t start;
    int32_t last;
    int32_t found;
  } cases[] = {
      {0, 0, 1}, {1, 0, 5}, {5, 0, 0}, {1, 4, 0}, {1, 5, 5}, {2, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.last));
    ASSERT_TRUE(table.GoToRecord(2));
    int32_t field = 1;
    int32_t record = c.start;
    const uint16_t match = table.FindRecord("abc", &field, c.last, &record);
    EXPECT_EQ(match != 0 ? record : 0, c.found);
    EXPECT_EQ(table.currentRecord, c.found != 0 ? c.found : 2);
  }

  TempFolder emptyFolder;
  const std::string empty = emptyFolder.path() + "/empty.dbf";
  {
    DbfCreator creator(empty);
    creator.AddField("NAME", 'C', 10, 0);
  }
  DbfTable none(empty, 0x42);
  ASSERT_TRUE(none.Activate());
  int32_t field = 0;
  int32_t record = 0;
  EXPECT_EQ(none.FindRecord("abc", &field, 0, &record), 0);
}

struct OpenSet {
  explicit OpenSet(const TempFolder& folder, const char* table = "search.dbf") {
    set.SetDatabaseName(folder.path());
    set.SetTableName(table);
    set.Open();
  }
  std::string Name() { return set.FieldByName("NAME").AsString(); }
  TVestrelDataSet set;
};

TEST(Locate, WholeFieldOrPartialKeyFromTheFirstCharacter) {
  TempFolder folder;
  MakeSearchTable(folder);
  OpenSet o(folder);
  struct {
    const char* field;
    const char* value;
    bool caseInsensitive;
    bool partial;
    bool found;
    const char* name;  // the record then current
  } cases[] = {
      {"NAME", "ab", false, true, false, "ABC"},    {"NAME", "ab", true, true, true, "ABC"},
      {"NAME", "ABX", false, false, true, "ABX"},   {"NAME", "AB", false, false, false, "ABC"},
      {"name", "ADC", false, false, true, "ADC"},   {"NAME", "XADC", false, false, false, "ABC"},
      {"PRICE", "0.10", false, false, true, "ADC"}, {"NOSUCH", "ABX", false, false, true, "ABX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.value);
    o.set.First();
    int scrolls = 0;
    o.set.AfterScroll = [&scrolls](dataset::TDataSet&) { ++scrolls; };
    EXPECT_EQ(o.set.Locate(c.field, dataset::Variant(std::string(c.value)),
                           {c.caseInsensitive, c.partial}),
              c.found);
    o.set.AfterScroll = nullptr;
    EXPECT_EQ(o.Name(), c.name);
    EXPECT_EQ(scrolls, c.found ? 1 : 0);
    EXPECT_FALSE(o.set.ControlsDisabled());
  }
}

TEST(Lookup, AnswersTheStoredTextAndKeepsThePosition) {
  TempFolder folder;
  const std::string path = MakeSearchTable(folder);
  {
    DbfFile table(path, 0x42);
    table.Activate();
    table.GoToRecord(2);
    table.PutString(1, "ABX\x81");
    table.WriteCurrentRecord();
  }
  OpenSet o(folder);
  o.set.Next();
  ASSERT_EQ(o.Name(), "ABX\xFC") << "shown translated";
  struct {
    const char* key;
    const char* result;  // nullptr: null
  } cases[] = {
      {"ADC", "ADC"},  {"ABX\x81", "ABX\x81"}, {"adc", nullptr},
      {"AD", nullptr}, {"AD*", "ADC"},         {"?DC", "ADC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const dataset::Variant v = o.set.Lookup("NAME", dataset::Variant(std::string(c.key)), "NAME");
    if (c.result) {
      ASSERT_TRUE(std::holds_alternative<std::string>(v));
      EXPECT_EQ(std::get<std::string>(v), c.result) << "as stored, not translated";
    } else {
      EXPECT_TRUE(dataset::VarIsNull(v));
    }
    EXPECT_EQ(o.set.RecNo(), 2);
    EXPECT_EQ(o.set.Table()->currentRecord, 2) << "the table is back on the active record";
  }
  EXPECT_TRUE(dataset::VarIsNull(o.set.Lookup("NAME", dataset::Variant(), "NAME")));
  const dataset::Variant price =
      o.set.Lookup("NAME", dataset::Variant(std::string("ADC")), "PRICE");
  EXPECT_EQ(std::get<std::string>(price), "0.10");
}

TEST(Lookup, AnEmptyTableAnswersFalseAndLocateFindsNothing) {
  TempFolder folder;
  {
    DbfCreator creator(folder.path() + "/empty.dbf");
    creator.AddField("NAME", 'C', 10, 0);
  }
  OpenSet o(folder, "empty.dbf");
  const dataset::Variant v = o.set.Lookup("NAME", dataset::Variant(std::string("A")), "NAME");
  ASSERT_TRUE(std::holds_alternative<bool>(v));
  EXPECT_FALSE(std::get<bool>(v));
  EXPECT_FALSE(o.set.Locate("NAME", dataset::Variant(std::string("A")), {}));
}

// NAME C 10 and NOTE M with the names and memos A, B, C, D; the memo field
// of record 3 names a block far past the end of the memo file, as a damaged
// record does (reading that memo reports 1005).
std::string MakeDamagedMemoTable(const TempFolder& folder) {
  const std::string path = folder.path() + "/damaged.dbf";
  {
    DbfCreator creator(path);
    creator.AddField("NAME", 'C', 10, 0);
    creator.AddField("NOTE", 'M', 10, 0);
  }
  int32_t noteAt = 0, headerLength = 0, recordLength = 0;
  {
    DbfFile table(path, 0x42);
    EXPECT_TRUE(table.Activate());
    for (const char* name : {"A", "B", "C", "D"}) {
      table.BlankRecord();
      table.PutString(1, name);
      table.WriteMemoData(2, name, 1);
      EXPECT_TRUE(table.AppendRecord());
    }
    noteAt = table.FieldOffset(2);
    headerLength = table.headerLength;
    recordLength = table.recordLength;
  }
  std::string file = ReadWholeFile(path);
  file.replace(static_cast<size_t>(headerLength + 2 * recordLength + noteAt), 10, "    999999");
  WriteWholeFile(path, file);
  return path;
}

// A search or a move that raises part-way (a damaged memo, a record filter
// that raises) leaves the table on the record it was on, so that the next
// delete marks the record shown and nothing else.
TEST(SearchUnwinding, TheTableStaysOnItsRecordAndTheNextDeleteMarksTheShownOne) {
  struct {
    const char* label;
    bool filterRaises;  // on record 3, once
    std::function<void(TVestrelDataSet&)> call;
    const char* raised;  // the start of the message
  } cases[] = {
      {"lookup over a damaged memo", false,
       [](TVestrelDataSet& s) { s.Lookup("NOTE", dataset::Variant(std::string("zz")), "NAME"); },
       "Vestrel Error 1005, Subcode 6199"},
      {"locate over a damaged memo", false,
       [](TVestrelDataSet& s) { s.Locate("NOTE", dataset::Variant(std::string("zz")), {}); },
       "Vestrel Error 1005, Subcode 6199"},
      {"lookup, the filter raises", true,
       [](TVestrelDataSet& s) { s.Lookup("NAME", dataset::Variant(std::string("zz")), "NAME"); },
       "filter"},
      {"locate, the filter raises", true,
       [](TVestrelDataSet& s) { s.Locate("NAME", dataset::Variant(std::string("zz")), {}); },
       "filter"},
      {"next, the filter raises", true, [](TVestrelDataSet& s) { s.Next(); }, "filter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    const std::string path = MakeDamagedMemoTable(folder);
    OpenSet o(folder, "damaged.dbf");
    bool armed = false;
    o.set.OnFilterRecord = [&armed](dataset::TDataSet& s, bool&) {
      if (armed && s.FieldByName("NAME").AsString() == "C") {
        armed = false;
        throw std::runtime_error("filter");
      }
    };
    o.set.SetFiltered(true);
    o.set.Next();
    ASSERT_EQ(o.Name(), "B");
    armed = c.filterRaises;
    std::string raised = "no error";
    try {
      c.call(o.set);
    } catch (const std::exception& e) {
      raised = e.what();
    }
    EXPECT_EQ(raised.rfind(c.raised, 0), 0u) << raised;
    EXPECT_EQ(o.Name(), "B");
    EXPECT_EQ(o.set.Table()->currentRecord, 2) << "the table is on the record shown";

    o.set.Delete();
    const std::string file = ReadWholeFile(path);
    const DatasetTable& t = *o.set.Table();
    std::string marks;
    for (int32_t n = 1; n <= 4; ++n)
      marks += file[static_cast<size_t>(t.headerLength + (n - 1) * t.recordLength)];
    EXPECT_EQ(marks, " *  ");
    EXPECT_EQ(file.substr(static_cast<size_t>(t.headerLength + 2 * t.recordLength + 1), 10),
              "C         ")
        << "record 3 as it was";
  }
}

// With a grid's buffers around the active row, the table is left where the
// dataset's cursor is, so that the rows fetched later follow on.
TEST(Lookup, LeavesTheRowsBelowAGridToFollowOn) {
  TempFolder folder;
  MakeDamagedMemoTable(folder);
  OpenSet o(folder, "damaged.dbf");
  dataset::TDataSource source;
  dataset::TDataLink grid;
  grid.SetBufferCount(2);
  grid.SetDataSource(&source);
  source.SetDataSet(&o.set);
  o.set.First();
  EXPECT_EQ(dataset::VarToStr(o.set.Lookup("NAME", dataset::Variant(std::string("D")), "NAME")),
            "D");
  std::vector<std::string> names{o.Name()};
  for (o.set.Next(); !o.set.Eof(); o.set.Next()) names.push_back(o.Name());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D"}));
}

}  // namespace
}  // namespace vestrel
