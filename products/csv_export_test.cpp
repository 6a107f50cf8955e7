// CSV export of a product table, and export followed by import into an
// empty table of the same structure, which must give back the same record
// bytes: for a character field of every width, for the other kinds CSV
// carries, and for an empty table.
#include "products/csv_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "platform/fault_injection.h"
#include "platform/file_io.h"
#include "platform/file_size_limit_test.h"
#include "platform/os_error.h"
#include "platform/temp_folder_test.h"
#include "products/csv_import.h"

namespace wareloom {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using Rows = std::vector<std::vector<std::string>>;

constexpr uint8_t kShared = platform::kAccessReadWrite | platform::kShareDenyNone;

struct FieldSpec {
  const char* name;
  char type;
  int32_t width;
  int32_t decimals;
};

// A table with `fields` whose records hold `rows` (the fields' bytes); the
// records numbered in `deleted` carry the deletion mark.
std::string MakeTable(const std::string& path, const std::vector<FieldSpec>& fields,
                      const Rows& rows = {}, const std::vector<int32_t>& deleted = {}) {
  {
    vestrel::DbfCreator creator(path);
    for (const FieldSpec& f : fields) creator.AddField(f.name, f.type, f.width, f.decimals);
  }
  vestrel::DbfFile table(path, kShared);
  EXPECT_TRUE(table.Activate());
  for (const auto& row : rows) {
    table.BlankRecord();
    for (size_t i = 0; i < row.size(); ++i) table.PutFieldText(static_cast<int32_t>(i + 1), row[i]);
    EXPECT_TRUE(table.AppendRecord());
  }
  for (int32_t n : deleted) {
    EXPECT_TRUE(table.GoToRecord(n));
    EXPECT_TRUE(table.DeleteRecord());
  }
  return path;
}

// The bytes of the table's records (after the header), or of its live ones.
std::string RecordBytes(const std::string& path, bool liveOnly = false) {
  vestrel::DbfFile table(path, kShared);
  EXPECT_TRUE(table.Activate());
  std::string out;
  for (int32_t n = 1; n <= table.recordCount; ++n) {
    EXPECT_TRUE(table.ReadRecord(n));
    if (liveOnly && table.IsDeleted()) continue;
    out.append(reinterpret_cast<const char*>(table.recordBuffer.data()),
               static_cast<size_t>(table.recordLength));
  }
  return out;
}

struct DataSetOn {
  DataSetOn(const TempFolder& folder, const std::string& name) {
    set.SetDatabaseName(folder.path());
    set.SetTableName(name);
  }
  vestrel::TVestrelDataSet set;
};

// Exports `from` to a file, imports the file into `to` (empty), and answers
// the file's text.
std::string RoundTrip(const TempFolder& folder, const std::string& from, const std::string& to) {
  const std::string csv = folder.Path("products.csv");
  {
    DataSetOn source(folder, from);
    ExportCsvFile(source.set, csv);
  }
  DataSetOn target(folder, to);
  const ImportPlan plan = PlanImportFile(target.set, csv);
  EXPECT_TRUE(plan.Ready()) << plan.ProblemText();
  EXPECT_TRUE(plan.notes.empty());
  RunImport(target.set, plan, nullptr);
  return ReadWholeFile(csv);
}

TEST(CsvExport, WritesAHeaderAndEveryLiveRecordInTableOrderQuotedAsNeeded) {
  TempFolder folder;
  // Code page 437 bytes: 0x82 is "é", 0x9B "¢".
  MakeTable(folder.Path("catalog.dbf"), {{"NAME", 'C', 12, 0}, {"SIZE", 'C', 6, 0}},
            {{"Bolt, M4", "S"},
             {"gone", "L"},
             {"5\" tube", ""},
             {"Caf\x82", "\x9B"},
             {"two\r\nlines", " XL"}},
            {2});
  DataSetOn on(folder, "catalog.dbf");
  on.set.Open();
  on.set.Last();
  int32_t records = 0;
  EXPECT_EQ(ExportCsvText(on.set, &records),
            "NAME,SIZE\r\n\"Bolt, M4\",S\r\n\"5\"\" tube\",\r\nCaf\xC3\xA9,\xC2\xA2\r\n"
            "\"two\r\nlines\",\" XL\"\r\n");
  EXPECT_EQ(records, 4);
  // Back on the record it was on (the fifth of the file).
  EXPECT_EQ(on.set.RecNo(), 5);
}

TEST(CsvExport, ReadsTheTableInBlocksThenGoesBackToItsRecordReadFromTheFile) {
  TempFolder folder;
  Rows rows;
  for (int i = 1; i <= 3000; ++i) rows.push_back({"Item " + std::to_string(i)});
  MakeTable(folder.Path("catalog.dbf"), {{"NAME", 'C', 12, 0}}, rows);
  DataSetOn on(folder, "catalog.dbf");
  on.set.Open();
  on.set.SetRecNo(10);
  const uint64_t before = platform::FaultCalls(platform::FaultOp::kRead);
  const std::string text = ExportCsvText(on.set, nullptr);
  const uint64_t reads = platform::FaultCalls(platform::FaultOp::kRead) - before;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3001);
  EXPECT_EQ(text.substr(text.size() - 24), "\r\nItem 2999\r\nItem 3000\r\n");
  // 39,000 bytes of records in blocks, and the way back to record 10 (its
  // record and the few around it that the dataset holds, one read each).
  EXPECT_LE(reads, 12u);
  EXPECT_FALSE(on.set.Table()->ReadAheadOn);
  EXPECT_EQ(on.set.RecNo(), 10);
  EXPECT_EQ(on.set.Fields()[0].AsString(), "Item 10");
}

TEST(CsvExport, RoundTripGivesBackTheRecordsForACharacterFieldOfEveryWidth) {
  // Each value uses the whole width where it can: commas, quotes, line
  // breaks, blanks in front and letters beyond ASCII.
  const std::string pattern = "a,\"b\"\r\n \x82\x9B\xE1\xFE;xyz0123456789";
  for (int32_t width = 1; width <= 254; ++width) {
    TempFolder folder;
    Rows rows;
    for (size_t start = 0; start < 3; ++start) {
      std::string value;
      for (int32_t i = 0; i < width; ++i) value += pattern[(start * 7 + i) % pattern.size()];
      rows.push_back({value});
    }
    rows.push_back({""});  // an empty value is a line of its own too
    const std::string from = MakeTable(folder.Path("from.dbf"), {{"NAME", 'C', width, 0}}, rows);
    const std::string to = MakeTable(folder.Path("to.dbf"), {{"NAME", 'C', width, 0}});
    RoundTrip(folder, "from.dbf", "to.dbf");
    ASSERT_EQ(RecordBytes(to), RecordBytes(from)) << "width " << width;
  }
}

TEST(CsvExport, RoundTripGivesBackNumbersDatesLogicalsAndWideRecords) {
  TempFolder folder;
  const std::vector<FieldSpec> fields = {{"NAME", 'C', 254, 0}, {"PRICE", 'N', 10, 2},
                                         {"QTY", 'N', 5, 0},    {"SOLD", 'D', 8, 0},
                                         {"ACTIVE", 'L', 1, 0}, {"NOTE", 'C', 254, 0}};
  const Rows rows = {{std::string(254, 'x'), "      9.50", "  -12", "20240229", "T", "a;b"},
                     {"", "          ", "     ", "        ", " ", std::string(254, ',')},
                     {"n", "1234567.89", "99999", "19991231", "F", "\""},
                     {"deleted", "      1.00", "    1", "20000101", "T", ""}};
  const std::string from = MakeTable(folder.Path("from.dbf"), fields, rows, {4});
  const std::string to = MakeTable(folder.Path("to.dbf"), fields);
  const std::string csv = RoundTrip(folder, "from.dbf", "to.dbf");
  EXPECT_EQ(RecordBytes(to), RecordBytes(from, true));
  EXPECT_NE(csv.find(",9.50,-12,2024-02-29,T,a;b\r\n"), std::string::npos) << csv;
}

TEST(CsvExport, AnEmptyTableGivesAHeaderLineThatImportsNothing) {
  TempFolder folder;
  MakeTable(folder.Path("from.dbf"), {{"NAME", 'C', 10, 0}, {"SIZE", 'C', 4, 0}});
  const std::string to =
      MakeTable(folder.Path("to.dbf"), {{"NAME", 'C', 10, 0}, {"SIZE", 'C', 4, 0}});
  const std::string before = ReadWholeFile(to);
  EXPECT_EQ(RoundTrip(folder, "from.dbf", "to.dbf"), "NAME,SIZE\r\n");
  EXPECT_EQ(ReadWholeFile(to), before);
}

TEST(CsvExport, TheFileIsReplacedWholeOrNotAtAll) {
  TempFolder folder;
  MakeTable(folder.Path("catalog.dbf"), {{"NAME", 'C', 10, 0}}, {{"Bolt"}});
  const std::string csv = folder.Path("out.csv");
  platform::testing::WriteWholeFile(csv, "old contents");
  DataSetOn on(folder, "catalog.dbf");
  EXPECT_EQ(ExportCsvFile(on.set, csv), 1);
  EXPECT_EQ(ReadWholeFile(csv), "NAME\r\nBolt\r\n");
  // A folder that is not there: the message names the file, nothing is left.
  try {
    ExportCsvFile(on.set, folder.Path("missing/out.csv"));
    ADD_FAILURE() << "no error";
  } catch (const EExportError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot write " + folder.Path("missing/out.csv") + ": No such file or directory");
  }
  // A file made read-only is refused (for root too) and kept as it was.
  ASSERT_EQ(chmod(csv.c_str(), 0444), 0);
  try {
    ExportCsvFile(on.set, csv);
    ADD_FAILURE() << "no error";
  } catch (const EExportError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write " + csv + ": Permission denied");
  }
  ASSERT_EQ(chmod(csv.c_str(), 0644), 0);
  EXPECT_EQ(ReadWholeFile(csv), "NAME\r\nBolt\r\n");
  // A table with a memo field is refused, naming it.
  MakeTable(folder.Path("memo.dbf"), {{"NAME", 'C', 10, 0}, {"NOTES", 'M', 10, 0}});
  DataSetOn memo(folder, "memo.dbf");
  EXPECT_THROW(ExportCsvFile(memo.set, csv), EExportError);
  EXPECT_EQ(ReadWholeFile(csv), "NAME\r\nBolt\r\n");
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The file is written as the table is walked: a disk that fills part way
// (the first write goes out after about a megabyte of lines) stops the walk,
// leaves the earlier file byte for byte and no temporary file, and the
// dataset comes back to the record it was on.
TEST(CsvExport, AFullDiskPartWayLeavesTheEarlierFileWhole) {
  TempFolder folder;
  MakeTable(folder.Path("catalog.dbf"), {{"NAME", 'C', 254, 0}},
            Rows(5000, {std::string(254, 'x')}));  // 1.3 MB of lines
  const std::string csv = folder.Path("out.csv");
  platform::testing::WriteWholeFile(csv, "old contents");
  const std::vector<std::string> entries = Entries(folder.path());
  DataSetOn on(folder, "catalog.dbf");
  on.set.Open();
  on.set.MoveBy(6);
  platform::InjectFault(platform::FaultOp::kWrite, 1, platform::kErrorDiskFull);
  try {
    ExportCsvFile(on.set, csv);
    ADD_FAILURE() << "no error";
  } catch (const EExportError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write " + csv + ": No space left on device");
  }
  platform::ClearFaults();
  EXPECT_EQ(on.set.RecNo(), 7);
  EXPECT_EQ(ReadWholeFile(csv), "old contents");
  EXPECT_EQ(Entries(folder.path()), entries);

  // A real limit on the size of files, in a second process.
  const int64_t answer = platform::testing::UnderFileSizeLimit(300000, [&]() -> int64_t {
    DataSetOn other(folder, "catalog.dbf");
    try {
      ExportCsvFile(other.set, csv);
    } catch (const EExportError& e) {
      return std::string(e.what()).rfind("Cannot write " + csv + ": ", 0) == 0 ? 1 : 2;
    }
    return 3;
  });
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(ReadWholeFile(csv), "old contents");
  EXPECT_EQ(Entries(folder.path()), entries);
  EXPECT_EQ(ExportCsvFile(on.set, csv), 5000);
  EXPECT_EQ(ReadWholeFile(csv).size(), 6 + 5000 * 256u);
}

}  // namespace
}  // namespace wareloom
