// The dataset component over real table files: opening and its errors, field
// definitions by type, navigation over deleted and filtered records and over
// records another program appends, bookmarks and record numbers, values of
// every kind read and stored, and editing with another process holding the
// record, a failed write, cancel, insert, delete and recall.
#include "engine/access/vestrel_dataset.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dataset/data_link.h"
#include "engine/access/vestrel_dataset_fixture_test.h"
#include "engine/dbf/dbf_creator.h"
#include "engine/services/lock_holder_test.h"
#include "engine/services/stepping_clock_test.h"
#include "platform/fault_injection.h"
#include "platform/file_io.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using dataset::EDatabaseError;
using dataset::TDataSetState;
using dataset::TFieldType;
using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using testing::DataSetOn;
using testing::ErrorOf;
using testing::FieldSpec;
using testing::kShared;
using testing::MakeNames;
using testing::MakeTable;
using testing::RecordLockOffset;
using testing::Walk;

// ---- opening ----

TEST(VestrelDataSet, OpeningErrorsAndTheDefaultExtension) {
  TempFolder folder;
  MakeNames(folder, {"A"});
  // The upper-case extension matters further down: the bare name "catalog" has to be matched to
  // catalog.DBF as it is spelled on disk.
  std::rename(folder.Path("t.dbf").c_str(), folder.Path("catalog.DBF").c_str());
  // The file exists, so its refusal comes from the content and carries the engine's error text,
  // unlike the plain "Cannot find file" of the name before it.
  platform::testing::WriteWholeFile(folder.Path("junk.dbf"), "not a table");

  TVestrelDataSet set;
  set.SetDatabaseName(folder.path());
  EXPECT_EQ(ErrorOf([&] { set.Open(); }), "Table name missing");
  set.SetTableName("missing.dbf");
  EXPECT_EQ(ErrorOf([&] { set.Open(); }), "Cannot find file " + folder.path() + "/missing.dbf");
  set.SetTableName("junk.dbf");
  EXPECT_EQ(ErrorOf([&] { set.Open(); }),
            "Vestrel Error 221, Subcode 1204  " + folder.path() + "/junk.dbf");
  EXPECT_FALSE(set.Active());
  // With the report cleared by the error event, no table results.
  set.OnVestrelError = [](int32_t& code, int32_t, const char*) { code = 0; };
  EXPECT_EQ(ErrorOf([&] { set.Open(); }), "Error getting " + folder.path() + "/junk.dbf");
  EXPECT_FALSE(set.Active());
  // While the handler stays in place it zeroes each report it is given, so it has to go before the
  // openings that follow.
  set.OnVestrelError = nullptr;

  set.SetTableName("catalog");
  set.Open();
  // Opening writes the extension it found back into the property, so the name read after Open
  // differs from the one that was set.
  EXPECT_EQ(set.TableName(), "catalog.DBF");
  EXPECT_EQ(set.Fields()[0].AsString(), "A");
  EXPECT_EQ(ErrorOf([&] { set.SetTableName("other.dbf"); }),
            "Cannot perform this operation on an open dataset");
  set.Close();
  // Close gives up the table object. Code that reads positions or lengths through Table() has to
  // do so while the dataset is open.
  EXPECT_EQ(set.Table(), nullptr);
  EXPECT_EQ(set.About(), "Vestrel Version 05.05.09 (06 Apr 98)");
}

TEST(VestrelDataSet, FieldDefinitionsFollowTheTypeTable) {
  TempFolder folder;
  MakeTable(folder, "k.dbf",
            {{"NAME", 'C', 12, 0},
             {"SMALL", 'N', 4, 0},
             {"WHOLE", 'N', 5, 0},
             {"PRICE", 'N', 8, 2},
             {"RATE", 'F', 10, 3},
             {"OK", 'L', 1, 0},
             {"SOLD", 'D', 8, 0},
             {"NOTES", 'M', 10, 0}},
            {});
  DataSetOn d(folder, "k.dbf");
  d.set.Open();
  // Widths 4 and 5 sit on either side of a limit: four digits reach at most 9999 and fit 16 bits,
  // five reach 99999 and do not. Decimals or type F give a float whatever the width.
  const TFieldType expected[] = {
      TFieldType::ftString, TFieldType::ftSmallint, TFieldType::ftInteger, TFieldType::ftFloat,
      TFieldType::ftFloat,  TFieldType::ftBoolean,  TFieldType::ftDate,    TFieldType::ftMemo};
  // An assert rather than an expect, because the loop below indexes eight fields and must not run
  // on a shorter list.
  ASSERT_EQ(d.set.FieldCount(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(d.set.Fields()[i].DataType(), expected[i]) << i;
    // FieldNo counts from 1 as the table does, while Fields() is indexed from 0.
    EXPECT_EQ(d.set.Fields()[i].FieldNo(), i + 1);
    EXPECT_FALSE(d.set.Fields()[i].Required());
  }
  EXPECT_EQ(d.set.Fields()[0].Size(), 12);
  EXPECT_EQ(d.set.Fields()[0].DisplayWidth(), 12);
  EXPECT_EQ(d.set.FieldDefs().Count(), 8);
  // The leading 1 is the deletion mark that precedes the fields of each record, which makes 59
  // bytes in all.
  EXPECT_EQ(d.set.RecordSize(), 1 + 12 + 4 + 5 + 8 + 10 + 1 + 8 + 10);
}

TEST(VestrelDataSet, ReadOnlyFileOnDiskLeavesReadOnlySet) {
  TempFolder folder;
  const std::string path = MakeNames(folder, {"A"});
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  DataSetOn d(folder, "t.dbf");
  d.set.Open();
  // Nothing in the test set the property; opening a file that denies writing turned it on.
  EXPECT_TRUE(d.set.ReadOnly());
  EXPECT_EQ(ErrorOf([&] { d.set.Edit(); }), "Cannot modify a read-only dataset");
  EXPECT_EQ(ErrorOf([&] { d.set.Insert(); }), "Cannot modify a read-only dataset");
  d.set.SetReadOnly(false);
  EXPECT_TRUE(d.set.ReadOnly());  // the file was opened without write access
  // Taken before the refused delete, so that the comparison at the end shows that not one byte,
  // the deletion mark included, reached the file.
  const std::string before = ReadWholeFile(path);
  // A delete is not asked about: the engine refuses the write of the mark.
  EXPECT_EQ(ErrorOf([&] { d.set.Delete(); }).rfind("Vestrel Error ", 0), 0u);
  EXPECT_EQ(ReadWholeFile(path), before);
}

// ---- navigation ----

TEST(VestrelDataSet, DeletedRecordsHiddenAndShown) {
  TempFolder folder;
  // The last argument lists the record numbers written with a deletion mark, here record 2.
  MakeNames(folder, {"R1", "R2", "R3", "R4", "R5"}, {2});
  DataSetOn d(folder, "t.dbf");
  d.set.Open();
  EXPECT_EQ(Walk(d.set), (std::vector<std::string>{"R1", "R3", "R4", "R5"}));
  // RecordCount passes on the table's own count, which includes deleted records. It can therefore
  // exceed the number of rows a walk shows, here 5 against 4.
  EXPECT_EQ(d.set.RecordCount(), 5);
  d.set.First();
  d.set.Next();
  EXPECT_EQ(d.set.RecNo(), 3);  // the second row is record 3
  d.set.Close();
  d.set.SetUseDeleted(true);
  d.set.Open();
  EXPECT_EQ(Walk(d.set), (std::vector<std::string>{"R1", "R2", "R3", "R4", "R5"}));
  d.set.SetUseDeleted(false);  // acts on the open table at once
  EXPECT_EQ(Walk(d.set), (std::vector<std::string>{"R1", "R3", "R4", "R5"}));
  d.set.Last();
  std::vector<int32_t> back;
  // Bof turns true when Prior finds nothing before the current row, so record 1 is still collected
  // before the loop ends. Going back from record 3 steps over the hidden record 2.
  for (; !d.set.Bof(); d.set.Prior()) back.push_back(d.set.RecNo());
  EXPECT_EQ(back, (std::vector<int32_t>{5, 4, 3, 1}));
}

TEST(VestrelDataSet, EmptyTable) {
  TempFolder folder;
  MakeNames(folder, {});
  DataSetOn d(folder, "t.dbf");
  d.set.Open();
  EXPECT_TRUE(d.set.IsEmpty());
  // With no row at all both ends hold at once, so loops on Eof and loops on Bof each end without a
  // pass.
  EXPECT_TRUE(d.set.Eof());
  EXPECT_TRUE(d.set.Bof());
  EXPECT_EQ(d.set.RecordCount(), 0);
  // RecNo gets no buffer while the dataset is empty and answers 0, a number no real record has,
  // since they count from 1.
  EXPECT_EQ(d.set.RecNo(), 0);
  EXPECT_TRUE(Walk(d.set).empty());
  d.set.Last();
  EXPECT_TRUE(d.set.IsEmpty());
}

TEST(VestrelDataSet, FilterRecordIsAskedAtMovesOnly) {
  TempFolder folder;
  MakeNames(folder, {"Apple", "Bean", "Avocado", "Corn"});
  DataSetOn d(folder, "t.dbf");
  // The handler reads the candidate through the ordinary fields. The dsFilter state is what makes
  // them answer from the record under test instead of the row on show.
  d.set.OnFilterRecord = [](dataset::TDataSet& s, bool& accept) {
    EXPECT_EQ(s.State(), TDataSetState::dsFilter);
    accept = s.Fields()[0].AsString()[0] == 'A';
  };
  d.set.Open();
  d.set.SetFiltered(true);
  EXPECT_EQ(Walk(d.set), (std::vector<std::string>{"Apple", "Avocado"}));
  // SetRecNo leaves directRead set, so the gmCurrent fetch in GetRecord copies the table's record
  // buffer as it stands. Going through GoToRecord there would ask the filter, which turns Bean
  // away.
  d.set.SetRecNo(2);  // a direct read reaches a record the filter rejects
  EXPECT_EQ(d.set.Fields()[0].AsString(), "Bean");
  d.set.SetFiltered(false);
  EXPECT_EQ(Walk(d.set).size(), 4u);
  // Filtered before the table opens: asked from the first move on.
  d.set.Close();
  d.set.SetFiltered(true);
  d.set.Open();
  EXPECT_EQ(Walk(d.set), (std::vector<std::string>{"Apple", "Avocado"}));
}

TEST(VestrelDataSet, BookmarksOrderByRecordNumber) {
  TempFolder folder;
  std::vector<std::string> names;
  // Twelve records give numbers of one and of two digits, which the comparison of bookmarks 9 and
  // 10 needs.
  for (int i = 1; i <= 12; ++i) names.push_back("N" + std::to_string(i));
  MakeNames(folder, names);
  DataSetOn d(folder, "t.dbf");
  d.set.Open();
  // Opening stands on record 1, so eight steps reach record 9.
  d.set.MoveBy(8);
  const dataset::TBookmark nine = d.set.GetBookmark();
  d.set.Next();
  const dataset::TBookmark ten = d.set.GetBookmark();
  // A bookmark is ten characters and a 0 byte, 11 in all; end() - 1 leaves the 0 byte out of the
  // comparison.
  EXPECT_EQ(std::string(nine.begin(), nine.end() - 1), "         9");
  // CompareBookmarks compares text, and the right alignment is what makes that agree with the
  // numbers. The two first differ at index 8, a blank against '1', and a blank sorts lower.
  // Without the padding "9" would come after "10".
  EXPECT_EQ(d.set.CompareBookmarks(nine, ten), -1);
  EXPECT_EQ(d.set.CompareBookmarks(ten, nine), 1);
  EXPECT_EQ(d.set.CompareBookmarks({}, nine), -1);
  EXPECT_EQ(d.set.CompareBookmarks(nine, {}), 1);
  EXPECT_EQ(d.set.CompareBookmarks({}, {}), 0);
  d.set.First();
  d.set.GotoBookmark(nine);
  EXPECT_EQ(d.set.Fields()[0].AsString(), "N9");
  // Eleven zero bytes, of which the copy fills ten and leaves the closing 0. ReadBookmarkText
  // skips the five blanks, meets 'x' where a digit must stand and returns false, so the table is
  // not moved at all.
  dataset::TBookmark bad(11, 0);
  std::memcpy(bad.data(), "     x    ", 10);
  EXPECT_EQ(ErrorOf([&] { d.set.GotoBookmark(bad); }), "Bookmark is invalid for table t.dbf");
}

TEST(VestrelDataSet, ABookmarkOfARecordDeletedSinceIsInvalidWhileDeletedRecordsAreHidden) {
  TempFolder folder;
  const std::string path = MakeNames(folder, {"A", "B", "C"});
  DataSetOn d(folder, "t.dbf");
  d.set.Open();
  d.set.Next();
  const dataset::TBookmark b = d.set.GetBookmark();
  d.set.First();
  {
    // A second DbfFile on the same path writes the mark without the dataset's table knowing. The
    // checks below therefore pass only if the mark is read from the file again.
    DbfFile other(path, kShared);  // another user deletes record 2
    ASSERT_TRUE(other.Activate());
    ASSERT_TRUE(other.GoToRecord(2));
    ASSERT_TRUE(other.DeleteRecord());
  }
  // The number 2 is still in range, so the answer rests on RecordMarkedDeleted, which reads the
  // byte at headerLength + 1 * recordLength and finds '*'.
  EXPECT_FALSE(d.set.BookmarkValid(b));
  // Here the table does reach record 2 before the deletion is noticed. The ScopeExit in
  // InternalGotoBookmark then takes it back to record 1, which the next two checks confirm.
  EXPECT_EQ(ErrorOf([&] { d.set.GotoBookmark(b); }), "Bookmark is invalid for table t.dbf");
  EXPECT_EQ(d.set.Fields()[0].AsString(), "A");
  EXPECT_EQ(d.set.Table()->currentRecord, 1) << "the table stays on the record shown";
  d.set.SetUseDeleted(true);
  EXPECT_TRUE(d.set.BookmarkValid(b));
  d.set.GotoBookmark(b);
  EXPECT_EQ(d.set.Fields()[0].AsString(), "B");
}

TEST(VestrelDataSet, RecordsAnotherProgramAppendsShowAfterARefresh) {
  TempFolder folder;
  const std::string path = MakeNames(folder, {"A", "B"});
  DataSetOn d(folder, "t.dbf");
  dataset::TDataSource source;
  dataset::TDataLink grid;
  // Ten rows leave room for all four records, so the count of the link is not capped by its
  // buffers.
  grid.SetBufferCount(10);
  grid.SetDataSource(&source);
  source.SetDataSet(&d.set);
  d.set.Open();
  EXPECT_EQ(grid.RecordCount(), 2);
  // The helper runs as a separate process and appends two records named from the prefix, X-1 and
  // X-2, so the dataset's table has no part in the change.
  const std::string command = std::string(DBF_APPEND_HELPER) + " " + path + " X 2 > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  d.set.Refresh();
  // Checked before Walk, whose moves would fetch rows of their own; at this point the new rows can
  // have come from Refresh alone.
  EXPECT_EQ(grid.RecordCount(), 4);
  EXPECT_EQ(Walk(d.set), (std::vector<std::string>{"A", "B", "X-1", "X-2"}));
  EXPECT_EQ(d.set.RecordCount(), 4);
}

TEST(VestrelDataSet, RefreshOfAnEmptyTableShowsRecordsAppendedElsewhere) {
  TempFolder folder;
  const std::string path = MakeNames(folder, {});
  DataSetOn d(folder, "t.dbf");
  d.set.Open();
  EXPECT_TRUE(d.set.IsEmpty());
  const std::string command = std::string(DBF_APPEND_HELPER) + " " + path + " X 2 > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The dataset has no current row to hold on to here, so Refresh has to find a first record as an
  // opening would.
  d.set.Refresh();
  EXPECT_FALSE(d.set.IsEmpty());
  EXPECT_EQ(d.set.Fields()[0].AsString(), "X-1");
  EXPECT_EQ(Walk(d.set), (std::vector<std::string>{"X-1", "X-2"}));
}

// ---- values by kind ----

TEST(VestrelDataSet, ValuesReadByKind) {
  TempFolder folder;
  const std::vector<FieldSpec> fields = {{"NAME", 'C', 6, 0},  {"SMALL", 'N', 4, 0},
                                         {"WHOLE", 'N', 6, 0}, {"PRICE", 'N', 8, 2},
                                         {"OK", 'L', 1, 0},    {"SOLD", 'D', 8, 0}};
  // The three lists run parallel to the fields: entry i of raw is what is written for field i, and
  // entry i of text and null is what it must read as. Blank numbers and logicals are not null,
  // they read as 0 and False; a blank text and an unreadable date are null.
  struct Case {
    std::vector<std::string> raw;
    std::vector<std::string> text;  // AsString of each field
    std::vector<bool> null;
  };
  const std::vector<Case> cases = {
      {{"Widget", "  12", "123456", "   12.50", "T", "19980406"},
       {"Widget", "12", "123456", "12.5", "True", "4/6/98"},
       {false, false, false, false, false, false}},
      // Blanks: no text, numbers 0, no date.
      {{"", "", "", "", "", ""},
       {"", "0", "0", "0", "False", ""},
       {true, false, false, false, false, true}},
      // Halves go to the even neighbour; month 13 is no date.
      {{"x", " 2.5", "   3.5", "-1", "F", "19981306"},
       {"x", "2", "4", "-1", "False", ""},
       {false, false, false, false, false, true}},
      {{"x", "-2.5", "  -3.5", "0", "y", "1998 4 6"},
       {"x", "-2", "-4", "0", "True", ""},
       {false, false, false, false, false, true}},
  };
  std::vector<std::vector<std::string>> records;
  for (const Case& c : cases) records.push_back(c.raw);
  MakeTable(folder, "v.dbf", fields, records);
  DataSetOn d(folder, "v.dbf");
  d.set.Open();
  d.set.First();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw[0] + "|" + c.raw[1] + "|" + c.raw[5]);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(d.set.Fields()[i].AsString(), c.text[static_cast<size_t>(i)]) << fields[i].name;
      EXPECT_EQ(d.set.Fields()[i].IsNull(), c.null[static_cast<size_t>(i)]) << fields[i].name;
    }
    d.set.Next();
  }
  d.set.First();
  // The day count starts from 30 December 1899 as 0. 1 January 1998 is 35796, and 95 days later is
  // 35891.
  EXPECT_DOUBLE_EQ(d.set.FieldByName("SOLD").AsDateTime(), 35891.0);  // 6 April 1998
  EXPECT_DOUBLE_EQ(d.set.FieldByName("PRICE").AsFloat(), 12.5);
}

// Numbers of every written form read as the table's GetNumber reads them.
TEST(VestrelDataSet, NumbersReadAsGetNumberReadsThem) {
  TempFolder folder;
  // The list mixes forms that parse differently: signs, an exponent, a point with no digit on one
  // side, and more digits than a double holds exactly. The longest fills the field's 20
  // characters.
  const std::vector<std::string> texts = {"  12.50",
                                          "-0.5",
                                          "+3",
                                          "1e3",
                                          "  .5",
                                          "5.",
                                          "0.1",
                                          "-0",
                                          "99999999999999999999",
                                          "123456789.123",
                                          "1234567890123456789",
                                          "   -7",
                                          "0.30000"};
  std::vector<std::vector<std::string>> records;
  for (const std::string& t : texts) records.push_back({t});
  MakeTable(folder, "n.dbf", {{"VALUE", 'N', 20, 3}}, records);
  DataSetOn d(folder, "n.dbf");
  d.set.Open();
  // A second, independent opening of the file supplies the expected values, so moving it does not
  // disturb the position of the dataset under test.
  DbfFile check(folder.Path("n.dbf"), kShared);
  ASSERT_TRUE(check.Activate());
  d.set.First();
  // Record numbers start at 1 and the texts at index 0, hence the r - 1 below. Both readers
  // advance together because no record is deleted or filtered out.
  for (int32_t r = 1; r <= static_cast<int32_t>(texts.size()); ++r, d.set.Next()) {
    SCOPED_TRACE(texts[static_cast<size_t>(r - 1)]);
    ASSERT_TRUE(check.GoToRecord(r));
    const double expected = static_cast<double>(check.GetNumber(1));
    const double read = d.set.Fields()[0].AsFloat();
    // Compared bit by bit, which is stricter than ==: 0 and -0 are equal as doubles but differ in
    // the sign bit, and "-0" is one of the texts.
    EXPECT_EQ(std::memcmp(&expected, &read, sizeof read), 0) << expected << " " << read;
  }
}

// AsString of a field as its data block gives it: the block read by
// GetFieldData, then the field kind's conversion. The dataset makes the
// common texts straight from the record bytes; on random field texts of
// every kind, under two sets of formats and with translation on and off,
// that text must be the block's to the byte.
std::string TextOfDataBlock(TVestrelDataSet& set, dataset::TField& field) {
  // The extra byte stays 0, so a text that fills the whole block still ends in a 0 for the
  // in-place translation below.
  std::vector<char> block(static_cast<size_t>(field.DataSize()) + 1, 0);
  // No data means a null field, and its text is empty, as AsString gives it.
  if (!field.GetData(block.data())) return std::string();
  int16_t small = 0;
  int32_t whole = 0;
  double real = 0;
  switch (field.DataType()) {
    case TFieldType::ftString:
      set.Translate(block.data(), block.data(), false);
      // The text ends at the first 0 byte or at the field's size, whichever comes first; a field
      // holding "ab", a 0 byte and "cd" reads as "ab".
      return std::string(block.data(), strnlen(block.data(), static_cast<size_t>(field.Size())));
    case TFieldType::ftSmallint:
      std::memcpy(&small, block.data(), sizeof small);
      return dataset::IntToText(small);
    case TFieldType::ftInteger:
      std::memcpy(&whole, block.data(), sizeof whole);
      return dataset::IntToText(whole);
    case TFieldType::ftBoolean:
      // A logical value travels as 16 bits, not as one byte, so it is read through the same
      // variable as a small integer.
      std::memcpy(&small, block.data(), sizeof small);
      return small != 0 ? "True" : "False";
    case TFieldType::ftFloat:
      std::memcpy(&real, block.data(), sizeof real);
      return dataset::FloatToText(real);
    case TFieldType::ftDate:
      std::memcpy(&whole, block.data(), sizeof whole);
      return dataset::DateNumberToText(whole);
    default:
      return "(no text)";
  }
}

// Field texts as programs write them, and as they should not: numbers with
// blanks, signs, leading and trailing zeros, up to 18 digits, tiny and
// huge values, exponents and overflow marks; dates valid and not.
std::string RandomFieldText(std::mt19937& random, char type, uint8_t width) {
  // Gives 0 to n - 1, so n must be above 0. The plain remainder keeps the numbers the same on
  // every standard library, which the distributions of <random> do not promise.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto digits = [&](int n) {
    std::string d;
    for (int i = 0; i < n; ++i) d += static_cast<char>('0' + pick(10));
    return d;
  };
  std::string text;
  if (type == 'C') {
    const char kAlphabet[] = "Item 0123456789 xyz-.\x81\xE9\x7F";
    // The length runs from 0 to the full width, both included, so empty and completely filled
    // fields occur. The - 1 on sizeof leaves out the literal's closing 0.
    for (int i = pick(width + 1); i > 0; --i) text += kAlphabet[pick(sizeof kAlphabet - 1)];
    // About one text in forty gets a 0 byte somewhere inside or at its end, which exercises the
    // cut at the first 0. The text may then be one character too long, and the trim at the end of
    // the function sees to that.
    if (pick(40) == 0)
      text.insert(static_cast<size_t>(pick(static_cast<int>(text.size()) + 1)), 1, '\0');
  } else if (type == 'D') {
    switch (pick(6)) {
      case 0:
        text = "";
        break;
      case 1:
        text = digits(8);
        break;
      case 2:
        text = "1998 4 6";
        break;
      default:
        // Year 1 to 9999, month 00 to 19 and day 00 to 09, so valid dates mix with months 00 and
        // 13 to 19 and with day 00.
        text = std::to_string(1 + pick(9999)) + (pick(2) ? "0" : "1") + digits(1) + "0" + digits(1);
        // Short years leave fewer than eight characters: year 37, month 12 and day 05 give
        // "371205", which becomes "00371205". The min keeps the unsigned subtraction from
        // wrapping.
        text = std::string(8 - std::min<size_t>(8, text.size()), '0') + text;
    }
  } else if (type == 'L') {
    const char kLetters[] = "TtFfYyNnJj ?";
    text = std::string(1, kLetters[pick(sizeof kLetters - 1)]);
  } else if (pick(12) == 0) {
    // The written \0 is part of the alphabet. The literal adds a second one, and the - 1 below
    // drops just that, so 0 bytes are drawn too.
    const char kJunk[] = " 0123456789.-+eE*\0";
    for (int i = pick(width + 1); i > 0; --i) text += kJunk[pick(sizeof kJunk - 1)];
  } else {
    text = std::string(static_cast<size_t>(pick(4)), ' ');
    const int sign = pick(6);
    if (sign == 0) text += '-';
    if (sign == 1) text += '+';
    if (pick(5) == 0) text += std::string(static_cast<size_t>(pick(4)), '0');
    // Up to 16 digits, and possibly none, so texts such as ".5", a lone sign or plain blanks come
    // out as well.
    text += digits(pick(17));
    if (pick(2)) {
      text += '.';
      // Zeros directly after the point make small values, such as 0.00000123, where a number's
      // text may change to exponent form.
      if (pick(4) == 0) text += std::string(static_cast<size_t>(pick(6)), '0');
      text += digits(pick(9));
      if (pick(3) == 0) text += std::string(static_cast<size_t>(pick(4)), '0');
    }
    text += std::string(static_cast<size_t>(pick(3)), ' ');
    // Right-aligned like a program's numbers, or left as typed.
    if (text.size() < width && pick(2)) text = std::string(width - text.size(), ' ') + text;
  }
  // Keeps either the head or the tail of a text that is too long: "-123.45" in four characters
  // becomes "-123" or "3.45". The tail can lose the sign, and either cut can leave a bare point at
  // an end.
  if (text.size() > width) text = text.substr(pick(2) ? 0 : text.size() - width, width);
  return text;
}

TEST(VestrelDataSet, FieldTextsAreThoseOfTheirDataBlocks) {
  TempFolder folder;
  const std::vector<FieldSpec> fields = {
      {"NAME", 'C', 12, 0},  {"SMALL", 'N', 4, 0}, {"QTY", 'N', 9, 0},   {"WIDE", 'N', 16, 0},
      {"PRICE", 'N', 10, 2}, {"LONG", 'N', 16, 6}, {"HUGE", 'N', 20, 4}, {"RATE", 'F', 12, 4},
      {"TINY", 'N', 3, 1},   {"OK", 'L', 1, 0},    {"SOLD", 'D', 8, 0}};
  // The fixed seed gives the same records on each run, so a row reported by a failure can be
  // looked at again.
  std::mt19937 random(20261218);
  std::vector<std::vector<std::string>> records;
  for (int r = 0; r < 1500; ++r) {
    std::vector<std::string> record;
    for (const FieldSpec& f : fields) record.push_back(RandomFieldText(random, f.type, f.width));
    records.push_back(record);
  }
  // Cases at the edges of the texts made from the digits.
  const std::vector<std::string> edges = {
      "-0", "-0.000",  "0.0001", "0.00001", "-.0001", ".5",  "5.",    "-5.", ".",   "-",
      "+",  "120.000", "007",    "1e3",     "***",    "1 2", "1.2.3", "12-", "+-5", "00.0010"};
  for (const std::string& e : edges) {
    std::vector<std::string> record(fields.size(), e);
    record[0] = "edge";
    records.push_back(record);
  }
  // Numbers at or near the full width of their fields. Nine nines in QTY still fit 32 bits, and
  // the latest date a four-digit year can hold goes with them.
  records.push_back({"", "9999", "999999999", "999999999999999", "9999999.99", "999999999.999999",
                     "9999999999999999999", "9999999.9999", "9.9", "T", "99991231"});
  // The opposite end: negative values, the smallest fractions the widths allow, and in WIDE one
  // digit more than the 15 nines of the record before. The date is the first day of year 1.
  records.push_back({"", "-999", "-99999999", "1000000000000000", "-999999.99", "-99999999.999999",
                     "0.0000000000000001", "-0.0001", "-.1", "F", "00010101"});
  MakeTable(folder, "f.dbf", fields, records);
  DataSetOn d(folder, "f.dbf");
  d.set.Open();
  auto compareAll = [&](const std::string& setting) {
    SCOPED_TRACE(setting);
    // Counts along with the walk to name the failing record, and with the check after the loop it
    // shows that the walk covered every record instead of ending early.
    int32_t row = 0;
    for (d.set.First(); !d.set.Eof(); d.set.Next(), ++row) {
      for (int i = 0; i < d.set.FieldCount(); ++i) {
        dataset::TField& field = d.set.Fields()[i];
        // Texts GetNumber refuses raise its report either way.
        auto textOr = [](auto&& read) -> std::string {
          // A raised report is turned into text, so that two readings agree when both raise the
          // same message, and differ when one raises and the other returns a value.
          try {
            return read();
          } catch (const EDatabaseError& e) {
            return std::string("raised ") + e.what();
          }
        };
        // A failed assert leaves the lambda, not the test: the first difference ends this round,
        // and the rounds with other settings still run.
        ASSERT_EQ(textOr([&] { return field.AsString(); }),
                  textOr([&] { return TextOfDataBlock(d.set, field); }))
            << "row " << row << ", " << field.FieldName() << " '"
            << records[static_cast<size_t>(row)][static_cast<size_t>(i)] << "'";
      }
    }
    EXPECT_EQ(row, static_cast<int32_t>(records.size()));
  };
  compareAll("M/d/yy, '.'");
  d.set.SetTranslateASCII(false);
  compareAll("translation off");
  d.set.SetTranslateASCII(true);
  dataset::TFormatSettings& formats = dataset::FormatSettings();
  // A copy, not a reference. The settings are shared beyond this dataset, and without the restore
  // below later tests would format dates and numbers the German way.
  const dataset::TFormatSettings saved = formats;
  formats.shortDateFormat = "dd.MM.yyyy";
  formats.dateSeparator = '.';
  formats.decimalSeparator = ',';
  compareAll("dd.MM.yyyy, ','");
  formats = saved;

  // Texts of an edit in progress come from the record being edited.
  d.set.First();
  d.set.Edit();
  // Two decimals are stored, "-0.50", while the text expected below drops the trailing zero and
  // reads "-0.5".
  d.set.FieldByName("PRICE").SetAsFloat(-0.5);
  d.set.FieldByName("QTY").SetAsInteger(-42);
  d.set.FieldByName("NAME").SetAsString("Edited");
  EXPECT_EQ(d.set.FieldByName("PRICE").AsString(), "-0.5");
  EXPECT_EQ(d.set.FieldByName("QTY").AsString(), "-42");
  EXPECT_EQ(d.set.FieldByName("NAME").AsString(), "Edited");
  d.set.Cancel();
  // The first record is random, so no literal can be given for it; the block read after Cancel
  // says what the text must have gone back to.
  EXPECT_EQ(d.set.FieldByName("NAME").AsString(),
            TextOfDataBlock(d.set, d.set.FieldByName("NAME")));
}

TEST(VestrelDataSet, TranslateASCIIOnAndOff) {
  TempFolder folder;
  MakeTable(folder, "o.dbf", {{"NAME", 'C', 4, 0}}, {{"\x81"}});
  DataSetOn d(folder, "o.dbf");
  d.set.Open();
  EXPECT_EQ(d.set.Fields()[0].AsString(), "\xFC");  // u with diaeresis in Windows-1252
  // Translation applies when a field is read, not when the record is fetched, so the switch shows
  // on the current row without a move.
  d.set.SetTranslateASCII(false);
  EXPECT_EQ(d.set.Fields()[0].AsString(), "\x81");
  // It must be on again before the edit: storing then turns each E9 into code page 437's 82, and
  // switching it off after the post shows the bytes the file really holds.
  d.set.SetTranslateASCII(true);
  d.set.Edit();
  d.set.Fields()[0].SetAsString("\xE9t\xE9");  // été
  d.set.Post();
  d.set.SetTranslateASCII(false);
  EXPECT_EQ(d.set.Fields()[0].AsString(), "\x82t\x82");  // code page 437 bytes in the file
}

TEST(VestrelDataSet, ValuesStoredByKind) {
  TempFolder folder;
  const std::string path = MakeTable(folder, "s.dbf",
                                     {{"NAME", 'C', 6, 0},
                                      {"QTY", 'N', 6, 0},
                                      {"PRICE", 'N', 8, 2},
                                      {"OK", 'L', 1, 0},
                                      {"SOLD", 'D', 8, 0}},
                                     {{"Old", "1", "1.00", "F", "19990101"}});
  DataSetOn d(folder, "s.dbf");
  d.set.Open();
  struct Case {
    const char* field;
    const char* text;
    // The comparison covers the length of this string, so each entry is written at the full width
    // of its field, padding included.
    const char* stored;  // the field's bytes in the file
  };
  // The cases work on the same record one after another. A text too long is cut to the width, so
  // "Much longer" keeps six characters. An empty text stores zero with the field's decimals, F for
  // a logical, and blanks for a date.
  const Case cases[] = {
      {"NAME", "Much longer", "Much l"},
      {"NAME", "", "      "},
      {"QTY", "42", "    42"},
      {"QTY", "", "     0"},
      {"PRICE", "2.5", "    2.50"},
      {"PRICE", "", "    0.00"},
      {"OK", "True", "T"},
      {"OK", "", "F"},
      {"SOLD", "12/31/99", "19991231"},
      {"SOLD", "", "        "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- '" + c.text + "'");
    d.set.Edit();
    d.set.FieldByName(c.field).SetAsString(c.text);
    d.set.Post();
    const std::string file = ReadWholeFile(path);
    const int32_t n = d.set.FieldByName(c.field).FieldNo();
    // The one record starts right after the header, so no multiple of the record length is needed.
    const int32_t offset = d.set.Table()->headerLength + d.set.Table()->FieldOffset(n);
    EXPECT_EQ(file.substr(static_cast<size_t>(offset), std::strlen(c.stored)), c.stored);
  }
  EXPECT_TRUE(d.set.FieldByName("SOLD").IsNull());
  // The last post ended the edit, so a store is refused for the state before the field is looked
  // at.
  EXPECT_EQ(ErrorOf([&] { d.set.FieldByName("NAME").SetAsString("x"); }),
            "Dataset not in edit or insert mode");
  d.set.FieldByName("NAME").SetReadOnly(true);
  d.set.Edit();
  EXPECT_EQ(ErrorOf([&] { d.set.FieldByName("NAME").SetAsString("x"); }),
            "Field 'NAME' cannot be modified");
  d.set.Cancel();
}

// ---- editing ----

TEST(VestrelDataSet, EditOfARecordAnotherProgramHoldsFails) {
  TempFolder folder;
  const std::string path = MakeNames(folder, {"A", "B"});
  DataSetOn d(folder, "t.dbf");
  d.set.Open();
  {
    testing::LockHolder holder(
        {"hold-lock", path, std::to_string(RecordLockOffset(d.set, 1)), "1"});
    // Waiting for this answer makes sure the other process has the lock before the first Edit
    // tries for it.
    ASSERT_EQ(holder.answer(), "locked");
    testing::SteppingClock clock;  // the retry window closes after a few attempts
    EXPECT_EQ(ErrorOf([&] { d.set.Edit(); }),
              "Vestrel Error 33, Subcode 1112  " + d.set.Table()->DiskName());
    EXPECT_EQ(d.set.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(d.set.LastErrorText(),
              "Vestrel Error 33, Subcode 1112  " + d.set.Table()->DiskName());

    int32_t seenCode = 0, seenInfo = 0;
    d.set.OnVestrelError = [&](int32_t& code, int32_t info, const char*) {
      seenCode = code;
      seenInfo = info;
      // Clearing the code silences the engine's report, but the edit still fails: the dataset
      // raises its own message and stays in browse state.
      code = 0;
    };
    EXPECT_EQ(ErrorOf([&] { d.set.Edit(); }), "Record is locked by another user");
    EXPECT_EQ(seenCode, 33);
    EXPECT_EQ(seenInfo, 1112);
    EXPECT_EQ(d.set.State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(d.set.RecordLocked());
  }
  d.set.Edit();  // released: the edit starts
  EXPECT_TRUE(d.set.RecordLocked());
  d.set.Fields()[0].SetAsString("New");
  EXPECT_EQ(dataset::VarToStr(d.set.Fields()[0].OldValue()), "A");  // the record as it was read
  EXPECT_EQ(d.set.Fields()[0].AsString(), "New");
  // Asked from outside this dataset: 33 says the byte is held, 0 at the end of the test says it is
  // free again.
  EXPECT_EQ(testing::TryLockElsewhere(path, RecordLockOffset(d.set, 1), 1), 33);
  d.set.Cancel();
  EXPECT_FALSE(d.set.RecordLocked());
  EXPECT_EQ(testing::TryLockElsewhere(path, RecordLockOffset(d.set, 1), 1), 0);
}

TEST(VestrelDataSet, FailedPostKeepsTheEditAndTheLockUntilCancel) {
  TempFolder folder;
  const std::string path = MakeNames(folder, {"A", "B"});
  DataSetOn d(folder, "t.dbf");
  d.set.Open();
  d.set.Next();
  d.set.Edit();
  d.set.Fields()[0].SetAsString("Changed");
  // Taken after the value was typed, which is harmless because an edit stays in memory until Post.
  // The later comparisons show that neither failed post changed the file.
  const std::string before = ReadWholeFile(path);
  {
    testing::SteppingClock clock;
    // The 112 given here is the code the report must show. The fault outlasts the first post, as
    // the second has to fail too, and ClearFaults ends it before any write that should succeed.
    platform::InjectFault(platform::FaultOp::kWrite, 1, 112, -1);
    // rfind with position 0 can match nowhere but at the start, so a result of 0 means the message
    // begins with this text; the file name after it is not compared.
    EXPECT_EQ(ErrorOf([&] { d.set.Post(); }).rfind("Vestrel Error 112, Subcode 1102  ", 0), 0u);
    d.set.OnVestrelError = [](int32_t& code, int32_t, const char*) { code = 0; };
    // A handler that clears the code cannot turn a failed post into a success; a bare message is
    // raised instead.
    EXPECT_EQ(ErrorOf([&] { d.set.Post(); }), "Vestrel Error");
    platform::ClearFaults();
  }
  d.set.OnVestrelError = nullptr;
  EXPECT_EQ(d.set.State(), TDataSetState::dsEdit);
  EXPECT_TRUE(d.set.RecordLocked());
  EXPECT_EQ(testing::TryLockElsewhere(path, RecordLockOffset(d.set, 2), 1), 33);
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_EQ(d.set.Fields()[0].AsString(), "Changed");  // the typed value is still there
  // Until this call the lock is kept on purpose, so that the user can post again or give up
  // without another program taking the record in between.
  d.set.Cancel();
  EXPECT_EQ(d.set.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(testing::TryLockElsewhere(path, RecordLockOffset(d.set, 2), 1), 0);
  EXPECT_EQ(d.set.Fields()[0].AsString(), "B");
  EXPECT_EQ(ReadWholeFile(path), before);

  d.set.Edit();  // and a later post goes through
  d.set.Fields()[0].SetAsString("Posted");
  d.set.Post();
  EXPECT_EQ(Walk(d.set), (std::vector<std::string>{"A", "Posted"}));
  EXPECT_EQ(testing::TryLockElsewhere(path, RecordLockOffset(d.set, 2), 1), 0);
}

TEST(VestrelDataSet, InsertedRowPostsAtTheEndAndCancelledInsertWritesNothing) {
  TempFolder folder;
  const std::string path = MakeNames(folder, {"A", "B", "C"});
  DataSetOn d(folder, "t.dbf");
  dataset::TDataSource source;
  dataset::TDataLink grid;
  // Five rows hold all four records, so the new one can be seen in its place as the last.
  grid.SetBufferCount(5);
  grid.SetDataSource(&source);
  source.SetDataSet(&d.set);
  d.set.Open();
  d.set.Next();  // on B
  const std::string before = ReadWholeFile(path);
  d.set.Insert();
  EXPECT_TRUE(d.set.Fields()[0].IsNull());
  d.set.Cancel();
  EXPECT_EQ(ReadWholeFile(path), before);
  // The cancelled row leaves the cursor on the record it was started from, not at the top.
  EXPECT_EQ(d.set.Fields()[0].AsString(), "B");

  // Started on B, but the file takes new records at its end, so the post moves the row to record 4
  // and the display follows it there.
  d.set.Insert();
  d.set.Fields()[0].SetAsString("New");
  d.set.Post();
  EXPECT_EQ(d.set.Fields()[0].AsString(), "New");
  EXPECT_EQ(d.set.RecNo(), 4);
  EXPECT_EQ(d.set.RecordCount(), 4);
  EXPECT_EQ(grid.ActiveRecord(), grid.RecordCount() - 1);  // shown at the end
  EXPECT_EQ(Walk(d.set), (std::vector<std::string>{"A", "B", "C", "New"}));

  d.set.Append();
  d.set.Fields()[0].SetAsString("Last");
  d.set.Next();  // moving posts it
  EXPECT_EQ(Walk(d.set), (std::vector<std::string>{"A", "B", "C", "New", "Last"}));
}

TEST(VestrelDataSet, DeleteMarksTheRecordAndRecallClearsTheMark) {
  TempFolder folder;
  const std::string path = MakeNames(folder, {"A", "B", "C"});
  DataSetOn d(folder, "t.dbf");
  d.set.Open();
  d.set.Next();
  d.set.Delete();
  // The deleted row is hidden, so the cursor ends on the record after it.
  EXPECT_EQ(d.set.Fields()[0].AsString(), "C");
  EXPECT_EQ(d.set.RecordCount(), 3);
  const int32_t headerLength = d.set.Table()->headerLength;
  const int32_t recordLength = d.set.Table()->recordLength;
  // Record 2 begins one record length after the header, and its first byte is the deletion mark.
  // RecordCount stays 3 because the record is marked, not removed.
  EXPECT_EQ(ReadWholeFile(path)[static_cast<size_t>(headerLength + recordLength)], '*');
  EXPECT_EQ(Walk(d.set), (std::vector<std::string>{"A", "C"}));

  // Recall acts on the current record, and a hidden one cannot be made current, so deleted records
  // are shown first.
  d.set.SetUseDeleted(true);
  d.set.First();
  d.set.Next();
  EXPECT_EQ(d.set.Fields()[0].AsString(), "B");
  d.set.Recall();
  EXPECT_EQ(ReadWholeFile(path)[static_cast<size_t>(headerLength + recordLength)], ' ');
  d.set.SetUseDeleted(false);
  EXPECT_EQ(Walk(d.set), (std::vector<std::string>{"A", "B", "C"}));

  // A delete from an edit lets the record's lock go with the edit.
  d.set.First();
  d.set.Edit();
  d.set.Delete();
  EXPECT_FALSE(d.set.RecordLocked());
  EXPECT_EQ(testing::TryLockElsewhere(path, RecordLockOffset(d.set, 1), 1), 0);
}

TEST(VestrelDataSet, WholeRecordsAddedFromValues) {
  TempFolder folder;
  MakeTable(folder, "a.dbf", {{"NAME", 'C', 8, 0}, {"QTY", 'N', 5, 0}}, {{"A", "1"}});
  DataSetOn d(folder, "a.dbf");
  d.set.Open();
  d.set.AppendRecord({std::string("Z"), int64_t{7}});
  EXPECT_EQ(d.set.Fields()[0].AsString(), "Z");
  EXPECT_EQ(d.set.RecNo(), 2);
  // One value for two fields: QTY is left unset and reads as 0 in the walk over field index 1
  // below.
  d.set.InsertRecord({std::string("Y")});  // appended at the end as well
  EXPECT_EQ(Walk(d.set), (std::vector<std::string>{"A", "Z", "Y"}));
  EXPECT_EQ(Walk(d.set, 1), (std::vector<std::string>{"1", "7", "0"}));
  EXPECT_EQ(d.set.State(), TDataSetState::dsBrowse);
}

TEST(VestrelDataSet, IndexFilesMustExistAndExclusiveOpenIsRefusedWhileSharedElsewhere) {
  TempFolder folder;
  const std::string path = MakeNames(folder, {"A"});
  DataSetOn d(folder, "t.dbf");
  d.set.SetIndexFiles({"names"});
  EXPECT_EQ(ErrorOf([&] { d.set.Open(); }), "Cannot find file " + folder.path() + "/names.NDX");
  EXPECT_FALSE(d.set.Active());
  // The list is emptied because each opening looks for the files in it, and the next one is meant
  // to fail for another reason.
  d.set.SetIndexFiles({});

  testing::LockHolder other({"hold-open", path, std::to_string(0x42)});
  // The other process must have the file open before the exclusive opening is tried, or nothing
  // would stand in its way.
  ASSERT_EQ(other.answer(), "opened");
  d.set.SetExclusive(true);
  {
    testing::SteppingClock clock;
    EXPECT_EQ(ErrorOf([&] { d.set.Open(); }).rfind("Vestrel Error 32, ", 0), 0u);
  }
  EXPECT_FALSE(d.set.Active());
  d.set.SetExclusive(false);
  d.set.Open();  // shared with the other program
  EXPECT_EQ(d.set.Fields()[0].AsString(), "A");
}

TEST(VestrelDataSet, FormulaHookAnswersThroughOnFormula) {
  TempFolder folder;
  MakeNames(folder, {"A"});
  DataSetOn d(folder, "t.dbf");
  d.set.Open();
  char typ = 'C';
  bool chg = false;
  char rsl[4] = "";
  // With no handler assigned the hook answers -1, and the caller's typ and chg are still as they
  // were for the second call.
  EXPECT_EQ(d.set.Table()->ResolveFormula("who", "st", rsl, typ, chg), -1);
  d.set.OnFormula = [](const std::string& who, const std::string& st, const std::string&, char& t,
                       bool& c, bool& tf) {
    EXPECT_EQ(who, "who");
    EXPECT_EQ(st, "st");
    t = 'N';
    c = true;
    // This flag tells the hook that the formula was answered, which turns its result into 0. The
    // type and the changed flag reach the caller's variables through the references.
    tf = true;
  };
  EXPECT_EQ(d.set.Table()->ResolveFormula("who", "st", rsl, typ, chg), 0);
  EXPECT_EQ(typ, 'N');
  EXPECT_TRUE(chg);
}

TEST(VestrelDataSet, ReadOnlyPropertyRefusesEditAndInsert) {
  TempFolder folder;
  MakeNames(folder, {"A"});
  DataSetOn d(folder, "t.dbf");
  // Set before opening, as this decides how the file is opened.
  d.set.SetReadOnly(true);
  d.set.Open();
  EXPECT_EQ(ErrorOf([&] { d.set.Edit(); }), "Cannot modify a read-only dataset");
  EXPECT_EQ(ErrorOf([&] { d.set.Append(); }), "Cannot modify a read-only dataset");
  d.set.SetReadOnly(false);
  EXPECT_TRUE(d.set.ReadOnly());  // opened with open mode 0x40, read only
  d.set.Close();
  // Now closed, so the change holds: the next opening asks for write access and Edit is accepted.
  d.set.SetReadOnly(false);
  d.set.Open();
  EXPECT_FALSE(d.set.ReadOnly());
  d.set.Edit();
  d.set.Cancel();
}

}  // namespace
}  // namespace vestrel
