#include "engine/dbf/dbf_file.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/services/error_codes.h"
#include "engine/services/error_recorder_test.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;

constexpr uint8_t kReadWrite = 0x02;        // compatible sharing: locking off
constexpr uint8_t kSharedReadWrite = 0x42;  // deny none: locking on

struct FieldSpec {
  std::string name;
  char type;
  uint8_t width;
  uint8_t decimals;
};

void PutLe16(std::string& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void PutLe32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The bytes of a table file, built by hand so that every header value can be
// set to what a damaged or foreign file holds.
struct TableBytes {
  uint8_t version = 0x03;
  std::vector<FieldSpec> fields;
  std::vector<std::string> records;  // whole records, deletion byte first
  int64_t headerCount = -1;          // -1: the number of records
  int64_t headerLength = -1;         // -1: as the fields make it
  int64_t recordLength = -1;         // -1: 1 + the widths
  std::string afterTerminator;       // padding other programs leave
  uint8_t flags = 0;
  bool endMark = true;
  bool terminator = true;  // the 0x0D after the descriptors

  std::string Build() const {
    std::string descriptors;
    uint32_t widths = 1;
    for (const FieldSpec& f : fields) {
      std::string d(32, '\0');
      d.replace(0, std::min<size_t>(f.name.size(), 11), f.name.substr(0, 11));
      d[11] = f.type;
      d[16] = static_cast<char>(f.width);
      d[17] = static_cast<char>(f.decimals);
      descriptors += d;
      widths += f.width;
    }
    std::string body = descriptors + (terminator ? "\x0D" : "") + afterTerminator;
    if (version == 0x30 && afterTerminator.empty()) body += std::string(263, '\0');
    std::string bytes(32, '\0');
    bytes[0] = static_cast<char>(version);
    bytes[1] = 26;
    bytes[2] = 3;
    bytes[3] = 14;
    PutLe32(bytes, 4, static_cast<uint32_t>(headerCount >= 0 ? headerCount : records.size()));
    PutLe16(bytes, 8, static_cast<uint32_t>(headerLength >= 0 ? headerLength : 32 + body.size()));
    PutLe16(bytes, 10, static_cast<uint32_t>(recordLength >= 0 ? recordLength : widths));
    bytes[28] = static_cast<char>(flags);
    bytes += body;
    for (const std::string& r : records) bytes += r;
    if (endMark) bytes += '\x1A';
    return bytes;
  }
};

// NAME C 10, PRICE N 8.2, ON D, OK L: record length 28.
TableBytes Products(int records) {
  TableBytes t;
  t.fields = {{"NAME", 'C', 10, 0}, {"PRICE", 'N', 8, 2}, {"ON", 'D', 8, 0}, {"OK", 'L', 1, 0}};
  for (int i = 1; i <= records; ++i) {
    std::string name = "item" + std::to_string(i);
    t.records.push_back(" " + name + std::string(10 - name.size(), ' ') + "    1.50" + "20260314" +
                        "T");
  }
  return t;
}

std::string RecordName(const DbfFile& table) {
  return std::string(table.recordBuffer.begin() + 1, table.recordBuffer.begin() + 11);
}

TEST(DbfFileOpen, ReadsHeaderAndFieldsAndCountsRecordsFromTheFileSize) {
  TempFolder folder;
  TableBytes t = Products(3);
  t.headerCount = 5;  // the file holds 3
  WriteWholeFile(folder.Path("catalog.dbf"), t.Build());

  DbfFile table(folder.Path("catalog.dbf"), kReadWrite);
  ASSERT_EQ(table.kindTag, kKindDbfFile);
  EXPECT_EQ(table.state, kDbfClosed);
  EXPECT_TRUE(table.closed);
  EXPECT_EQ(table.recordCount, 3);
  EXPECT_EQ(table.headerLength, 161);
  EXPECT_EQ(table.recordLength, 28);
  EXPECT_EQ(table.versionByte, 0x03);
  EXPECT_FALSE(table.hasMemo);
  ASSERT_EQ(table.fieldCount, 4);
  EXPECT_EQ(table.recordBuffer.size(), 29u);
  EXPECT_EQ(table.recordBuffer.back(), 0x1A);
  EXPECT_EQ(table.SavedRecord.size(), 29u);
  EXPECT_EQ(table.ChangeFlags.size(), 5u);

  struct Expected {
    const char* name;
    char type;
    uint8_t width, decimals;
    int32_t offset;
  } expected[] = {{"NAME", 'C', 10, 0, 1},
                  {"PRICE", 'N', 8, 2, 11},
                  {"ON", 'D', 8, 0, 19},
                  {"OK", 'L', 1, 0, 27}};
  for (int n = 1; n <= 4; ++n) {
    const Expected& e = expected[n - 1];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(table.FieldName(n), e.name);
    EXPECT_EQ(table.FieldType(n), e.type);
    EXPECT_EQ(table.FieldWidth(n), e.width);
    EXPECT_EQ(table.FieldDecimals(n), e.decimals);
    EXPECT_EQ(table.FieldOffset(n), e.offset);
    EXPECT_EQ(table.currentField, &table.fields[n - 1]);
    EXPECT_EQ(table.fields[n - 1].number, n);
  }
  for (int n : {0, 5, -1}) {
    EXPECT_EQ(table.FieldName(n), "");
    EXPECT_EQ(table.FieldType(n), '\0');
    EXPECT_EQ(table.FieldWidth(n), 0);
    EXPECT_EQ(table.FieldOffset(n), 0);
    EXPECT_EQ(table.Field(n), nullptr);
  }
}

TEST(DbfFileOpen, MemoPresenceAndHeaderFlags) {
  struct Case {
    uint8_t version, flags;
    bool hasMemo;
  } cases[] = {{0x83, 0, true}, {0x8B, 0, true},  {0xF5, 0, true},
               {0x30, 2, true}, {0x30, 1, false}, {0x03, 7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TempFolder folder;
    TableBytes t = Products(1);
    t.version = c.version;
    t.flags = c.flags;
    WriteWholeFile(folder.Path("t.dbf"), t.Build());
    DbfFile table(folder.Path("t.dbf"), kReadWrite);
    ASSERT_EQ(table.kindTag, kKindDbfFile);
    EXPECT_EQ(table.hasMemo, c.hasMemo);
    EXPECT_EQ(table.fieldCount, 4);
    EXPECT_EQ(table.indexFlag, (c.flags & 1) != 0);
    EXPECT_EQ(table.productionIndex, (c.flags & 1) != 0);
    EXPECT_EQ(table.memoFlag, (c.flags & 2) != 0);
    EXPECT_EQ(table.containerFlag, (c.flags & 4) != 0);
  }
}

TEST(DbfFileOpen, NameKeepsItsSpellingForTheDiskAndGetsDbfWhenItHasNoExtension) {
  TempFolder folder;
  // Two folders whose names differ only in case: upper-casing the path would
  // reach the wrong one.
  std::filesystem::create_directory(folder.Path("Data"));
  std::filesystem::create_directory(folder.Path("DATA"));
  WriteWholeFile(folder.Path("Data/catalog.dbf"), Products(3).Build());
  WriteWholeFile(folder.Path("DATA/catalog.dbf"), Products(1).Build());
  WriteWholeFile(folder.Path("Data/catalog.txt"), Products(2).Build());

  struct Case {
    std::string name;
    int32_t records;
    std::string onDisk;
  } cases[] = {
      {folder.Path("Data/catalog"), 3, folder.Path("Data/catalog.dbf")},
      {"  \"" + folder.Path("Data/CATALOG") + "\" ", 3, folder.Path("Data/catalog.dbf")},
      {folder.Path("DATA/catalog"), 1, folder.Path("DATA/catalog.dbf")},
      {folder.Path("Data/catalog.txt"), 2, folder.Path("Data/catalog.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbfFile table(c.name, kReadWrite);
    ASSERT_EQ(table.kindTag, kKindDbfFile);
    EXPECT_EQ(table.recordCount, c.records);
    EXPECT_EQ(table.DiskName(), c.onDisk);
  }
  DbfFile added(folder.Path("Data/catalog"), kReadWrite);
  EXPECT_EQ(added.FullName(), folder.Path("Data/catalog.DBF"));
}

// Tables the engine cannot use: each is reported once, with subcode 1204 and
// the table's path, and leaves an object without buffers or a handle.
TEST(DbfFileOpen, RefusedTablesAreReportedOnceWithTheirCode) {
  std::vector<FieldSpec> many;
  for (int i = 0; i < 513; ++i) many.push_back({"F" + std::to_string(i), 'C', 1, 0});

  struct Case {
    const char* what;
    std::string bytes;
    int32_t code;
  } cases[] = {
      {"shorter than a header", std::string(10, '\x03'), kErrShortRead},
      {"dBASE IV SQL table",
       [] {
         TableBytes t = Products(1);
         t.version = 0x04;
         return t.Build();
       }(),
       kErrNotATable},
      {"version 0xFB",
       [] {
         TableBytes t = Products(1);
         t.version = 0xFB;
         return t.Build();
       }(),
       kErrNotATable},
      {"no fields",
       [] {
         TableBytes t;
         t.records = {" "};
         return t.Build();
       }(),
       kErrTableSetup},
      {"header length below 33",
       [] {
         TableBytes t = Products(2);
         t.headerLength = 20;
         return t.Build();
       }(),
       kErrTableSetup},
      {"header length 0",
       [] {
         TableBytes t = Products(2);
         t.headerLength = 0;
         return t.Build();
       }(),
       kErrTableSetup},
      {"Visual FoxPro header without room for a field",
       [] {
         TableBytes t = Products(1);
         t.version = 0x30;
         t.headerLength = 296;
         return t.Build();
       }(),
       kErrTableSetup},
      {"Visual FoxPro header below 296",
       [] {
         TableBytes t = Products(1);
         t.version = 0x30;
         t.headerLength = 200;
         return t.Build();
       }(),
       kErrTableSetup},
      {"record length 0",
       [] {
         TableBytes t = Products(2);
         t.recordLength = 0;
         return t.Build();
       }(),
       kErrTableSetup},
      {"header longer than the file",
       [] {
         TableBytes t = Products(0);
         t.headerLength = 4000;
         return t.Build();
       }(),
       kErrTableSetup},
      {"fields wider than the record",
       [] {
         TableBytes t = Products(2);
         t.recordLength = 20;
         return t.Build();
       }(),
       kErrTableSetup},
      {"513 fields",
       [&] {
         TableBytes t;
         t.fields = many;
         return t.Build();
       }(),
       kErrTableSetup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string path = folder.Path("bad.dbf");
    WriteWholeFile(path, c.bytes);
    ErrorRecorder recorder;
    DbfFile table(path, kReadWrite);
    EXPECT_EQ(table.kindTag, kKindDiskFile);
    EXPECT_EQ(table.lastError, c.code);
    EXPECT_EQ(ErrorRecorder::Reports(),
              (std::vector<RecordedError>{{c.code, kSubOpenTable, true, path}}));
    EXPECT_TRUE(table.closed);
    EXPECT_TRUE(table.fields.empty());
    EXPECT_TRUE(table.recordBuffer.empty());
    EXPECT_FALSE(table.ReadRecord(1));
    EXPECT_FALSE(table.IsDeleted());
  }
}

TEST(DbfFileOpen, MissingFileIsCode2) {
  TempFolder folder;
  ErrorRecorder recorder;
  DbfFile table(folder.Path("none"), kReadWrite);
  EXPECT_EQ(table.kindTag, kKindDiskFile);
  ASSERT_EQ(ErrorRecorder::Reports().size(), 1u);
  EXPECT_EQ(ErrorRecorder::Reports()[0].code, kErrFileNotFound);
  EXPECT_EQ(ErrorRecorder::Reports()[0].subcode, kSubOpenTable);
}

TEST(DbfFileOpen, FieldTableEndsAtTheTerminatorWhateverFollowsIt) {
  // A descriptor-shaped block after the terminator, as a FoxPro 2 table with a
  // back-link area or a padded header carries: it is no field.
  std::string ghost(32, '\0');
  ghost.replace(0, 5, "GHOST");
  ghost[11] = 'C';
  ghost[16] = 5;
  struct Case {
    const char* what;
    uint8_t version;
    std::string padding;
  } cases[] = {
      {"FoxPro 2 with a back-link area", 0xF5, std::string(263, '\0')},
      {"padding that looks like a field", 0x03, ghost + std::string(31, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    TableBytes t = Products(2);
    t.version = c.version;
    t.afterTerminator = c.padding;
    WriteWholeFile(folder.Path("t.dbf"), t.Build());
    DbfFile table(folder.Path("t.dbf"), kReadWrite);
    ASSERT_EQ(table.kindTag, kKindDbfFile);
    EXPECT_EQ(table.fieldCount, 4);
    EXPECT_EQ(table.recordCount, 2);
    EXPECT_EQ(table.FieldNumber("GHOST"), 0);
    ASSERT_TRUE(table.Activate());
    ASSERT_TRUE(table.ReadRecord(2));
    EXPECT_EQ(RecordName(table), "item2     ");
  }

  // A descriptor starting with 0x00 ends the table just as the terminator
  // does, also when the header has no terminator at all.
  TempFolder folder;
  TableBytes t = Products(1);
  std::string bytes = t.Build();
  bytes[32 + 2 * 32] = '\0';
  WriteWholeFile(folder.Path("t.dbf"), bytes);
  DbfFile table(folder.Path("t.dbf"), kReadWrite);
  ASSERT_EQ(table.kindTag, kKindDbfFile);
  EXPECT_EQ(table.fieldCount, 2);
}

// Some programs write the header without its terminator: the header length
// then ends right after the last descriptor. Every descriptor is a field,
// and the records start at the header length the header gives.
TEST(DbfFileOpen, AHeaderWithoutItsTerminatorKeepsEveryFieldAndItsRecords) {
  for (uint8_t version : {uint8_t{0x03}, uint8_t{0x30}}) {
    SCOPED_TRACE(int{version});
    TempFolder folder;
    TableBytes t = Products(2);
    t.version = version;
    t.terminator = false;
    if (version == 0x30) t.afterTerminator = std::string(263, '\0');
    WriteWholeFile(folder.Path("t.dbf"), t.Build());
    DbfFile table(folder.Path("t.dbf"), kReadWrite);
    ASSERT_EQ(table.kindTag, kKindDbfFile);
    EXPECT_EQ(table.headerLength, version == 0x30 ? 32 + 4 * 32 + 263 : 32 + 4 * 32);
    EXPECT_EQ(table.fieldCount, 4);
    EXPECT_EQ(table.recordCount, 2);
    ASSERT_TRUE(table.Activate());
    ASSERT_TRUE(table.ReadRecord(2));
    EXPECT_EQ(RecordName(table), "item2     ");
    EXPECT_EQ(table.GetFieldText(4), "T");
  }
}

TEST(DbfFileOpen, Accepts512Fields) {
  TempFolder folder;
  TableBytes t;
  for (int i = 0; i < 512; ++i) t.fields.push_back({"F" + std::to_string(i), 'C', 1, 0});
  t.records = {" " + std::string(512, 'x')};
  WriteWholeFile(folder.Path("t.dbf"), t.Build());
  DbfFile table(folder.Path("t.dbf"), kReadWrite);
  ASSERT_EQ(table.kindTag, kKindDbfFile);
  EXPECT_EQ(table.fieldCount, 512);
  EXPECT_EQ(table.FieldOffset(512), 512);
}

TEST(DbfFileRead, EmptyTableReadsNothingAndSetsBothFlags) {
  TempFolder folder;
  TableBytes t = Products(0);
  WriteWholeFile(folder.Path("t.dbf"), t.Build());
  ErrorRecorder recorder;
  DbfFile table(folder.Path("t.dbf"), kReadWrite);
  ASSERT_EQ(table.kindTag, kKindDbfFile);
  ASSERT_TRUE(table.Activate());
  EXPECT_EQ(table.state, kDbfOpen);
  EXPECT_EQ(table.recordCount, 0);
  for (int32_t n : {1, TopRecord, NextRecord}) {
    table.EndFlag = table.BeginFlag = false;
    EXPECT_FALSE(table.ReadRecord(n));
    EXPECT_TRUE(table.EndFlag);
    EXPECT_TRUE(table.BeginFlag);
  }
  EXPECT_TRUE(ErrorRecorder::Reports().empty());
}

TEST(DbfFileRead, NumbersAndNavigationCodes) {
  TempFolder folder;
  TableBytes t = Products(3);
  t.records[1][0] = '*';
  const std::string path = folder.Path("t.dbf");
  WriteWholeFile(path, t.Build());
  ErrorRecorder recorder;
  DbfFile table(path, kReadWrite);
  ASSERT_TRUE(table.Activate());

  // Each step starts where the one before it ended.
  struct Step {
    int32_t n;
    bool read;
    int32_t current;  // afterwards
    bool endFlag, beginFlag, reported, deleted;
  } steps[] = {
      {SameRecord, false, 0, false, true, false, false},  // nothing read yet
      {PriorRecord, false, 0, false, true, false, false},
      {1, true, 1, false, false, false, false},
      {PriorRecord, false, 1, false, true, false, false},
      {0, false, 1, false, true, false, false},  // nothing changes
      {NextRecord, true, 2, false, false, false, true},
      {SameRecord, true, 2, false, false, false, true},
      {BottomRecord, true, 3, false, false, false, false},
      {NextRecord, false, 3, true, false, false, false},  // one past: silent
      {TopRecord, true, 1, false, false, false, false},
      {4, false, 1, true, false, false, false},
      {5, false, 1, true, false, true, false},
      {-6, false, 1, true, true, true, false},
      {3, true, 3, false, false, false, false},
      {PriorRecord, true, 2, false, false, false, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << "ReadRecord(" << s.n << ") from " << table.currentRecord);
    ErrorRecorder::Reports().clear();
    EXPECT_EQ(table.ReadRecord(s.n), s.read);
    EXPECT_EQ(table.currentRecord, s.current);
    EXPECT_EQ(table.EndFlag, s.endFlag);
    EXPECT_EQ(table.BeginFlag, s.beginFlag);
    EXPECT_EQ(table.IsDeleted(), s.deleted);
    if (s.reported) {
      EXPECT_EQ(ErrorRecorder::Reports(),
                (std::vector<RecordedError>{{kErrRecordRange, kSubGoToRecord, true, path}}));
    } else {
      EXPECT_TRUE(ErrorRecorder::Reports().empty());
    }
    if (s.read) {
      EXPECT_EQ(RecordName(table), "item" + std::to_string(s.current) + "     ");
      EXPECT_EQ(table.SavedRecord, table.recordBuffer);
      EXPECT_EQ(table.recordBuffer.back(), 0x1A);
    }
  }
}

TEST(DbfFileRead, GoToRecordClearsTheChangeFlags) {
  TempFolder folder;
  WriteWholeFile(folder.Path("t.dbf"), Products(2).Build());
  DbfFile table(folder.Path("t.dbf"), kReadWrite);
  ASSERT_TRUE(table.Activate());
  std::fill(table.ChangeFlags.begin(), table.ChangeFlags.end(), 1);
  EXPECT_FALSE(table.GoToRecord(3));
  EXPECT_EQ(table.ChangeFlags[1], 1);  // a failed move keeps the record's state
  EXPECT_TRUE(table.GoToRecord(2));
  EXPECT_EQ(table.ChangeFlags, std::vector<uint8_t>(5, 0));
}

TEST(DbfFileRead, RecordsAppendedByAnotherProgramBecomeVisible) {
  TempFolder folder;
  const std::string path = folder.Path("t.dbf");
  TableBytes t = Products(2);
  t.endMark = false;
  WriteWholeFile(path, t.Build());
  DbfFile table(path, kSharedReadWrite);
  ASSERT_TRUE(table.Activate());
  ASSERT_TRUE(table.lockingEnabled);
  EXPECT_EQ(table.recordCount, 2);

  {
    std::ofstream other(path, std::ios::binary | std::ios::app);
    other << Products(3).records[2] << '\x1A';
  }
  ErrorRecorder recorder;
  ASSERT_TRUE(table.ReadRecord(3));
  EXPECT_EQ(table.recordCount, 3);
  EXPECT_EQ(RecordName(table), "item3     ");
  EXPECT_TRUE(ErrorRecorder::Reports().empty());

  {
    std::ofstream other(path, std::ios::binary | std::ios::app);
    other << Products(4).records[3];
  }
  EXPECT_TRUE(table.RefreshHeader());
  EXPECT_EQ(table.recordCount, 4);
}

TEST(DbfFileRead, AnEmptySharedTableFindsItsFirstAppendedRecord) {
  TempFolder folder;
  const std::string path = folder.Path("t.dbf");
  TableBytes t = Products(0);
  t.endMark = false;
  WriteWholeFile(path, t.Build());
  DbfFile table(path, kSharedReadWrite);
  ASSERT_TRUE(table.Activate());
  EXPECT_FALSE(table.ReadRecord(TopRecord));
  {
    std::ofstream other(path, std::ios::binary | std::ios::app);
    other << Products(1).records[0];
  }
  ASSERT_TRUE(table.ReadRecord(TopRecord));
  EXPECT_EQ(RecordName(table), "item1     ");
}

TEST(DbfFileFields, FindFieldIgnoresCaseAndTrailingBlanks) {
  TempFolder folder;
  TableBytes t = Products(1);
  t.fields.push_back({"PRODUCTNAME", 'C', 3, 0});  // 11 characters: no terminator
  t.records[0] += "abc";
  WriteWholeFile(folder.Path("t.dbf"), t.Build());
  DbfFile table(folder.Path("t.dbf"), kReadWrite);
  ASSERT_EQ(table.kindTag, kKindDbfFile);

  struct Case {
    std::string name;
    int32_t number;
  } cases[] = {
      {"PRICE", 2},
      {"price  ", 2},
      {"Price", 2},
      {"productname", 5},
      {"PRODUCTNAME    ", 5},
      {"PRODUCTNAME1", 0},  // cut to 11 it would be PRODUCTNAME
      {"PRIC", 0},
      {"PRICEX", 0},
      {" PRICE", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.name + "'");
    ErrorRecorder recorder;
    EXPECT_EQ(table.FieldNumber(c.name), c.number);
    EXPECT_TRUE(ErrorRecorder::Reports().empty());
    FieldDescriptor* found = table.FindField(c.name);
    if (c.number == 0) {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(ErrorRecorder::Reports(),
                (std::vector<RecordedError>{{kErrNoSuchField, kSubFindField, true, c.name}}));
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->number, c.number);
      EXPECT_TRUE(ErrorRecorder::Reports().empty());
    }
  }
}

TEST(DbfFileLifecycle, ActivateOpensOnceAndResetsTheRecordState) {
  TempFolder folder;
  WriteWholeFile(folder.Path("t.dbf"), Products(2).Build());
  DbfFile table(folder.Path("t.dbf"), kReadWrite);
  ASSERT_TRUE(table.Activate());
  EXPECT_FALSE(table.closed);
  ASSERT_TRUE(table.ReadRecord(2));
  EXPECT_TRUE(table.Activate());  // already open: nothing happens
  EXPECT_EQ(table.currentRecord, 2);

  // A table whose file went away before it was activated reports the open.
  TempFolder other;
  WriteWholeFile(other.Path("t.dbf"), Products(1).Build());
  DbfFile gone(other.Path("t.dbf"), kReadWrite);
  std::filesystem::remove(other.Path("t.dbf"));
  ErrorRecorder recorder;
  EXPECT_FALSE(gone.Activate());
  EXPECT_EQ(gone.state, kDbfClosed);
  ASSERT_EQ(ErrorRecorder::Reports().size(), 1u);
  EXPECT_EQ(ErrorRecorder::Reports()[0].subcode, kSubOpen);
}

}  // namespace
}  // namespace vestrel
