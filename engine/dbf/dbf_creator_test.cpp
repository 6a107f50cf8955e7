#include "engine/dbf/dbf_creator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/dbf/dbf_file.h"
#include "engine/dbf/memo_file.h"
#include "engine/services/engine_error.h"
#include "engine/services/error_recorder_test.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;

uint32_t Little16(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
}

uint32_t Little32(const std::string& bytes, size_t at) {
  return Little16(bytes, at) | Little16(bytes, at + 2) << 16;
}

uint8_t Byte(const std::string& bytes, size_t at) { return static_cast<uint8_t>(bytes[at]); }

// The four fields of the small example table, plus a memo field when asked.
void AddExampleFields(DbfCreator& creator, bool withMemo) {
  creator.AddField("name", 'C', 10, 0);
  creator.AddField("price", 'N', 8, 2);
  creator.AddField("added", 'D', 0, 0);
  creator.AddField("instock", 'L', 0, 0);
  if (withMemo) creator.AddField("notes", 'M', 0, 0);
}

TEST(DbfCreator, TableWithoutMemoIsHeaderDescriptorsTerminatorAndEndMark) {
  TempFolder dir;
  for (DbfKind kind : {DbfKind::DBaseIII, DbfKind::DBaseIV, DbfKind::FoxPro2}) {
    std::string path = dir.Path("plain.dbf");
    {
      DbfCreator creator(path, kind);
      AddExampleFields(creator, false);
      creator.CreateTable();
      ASSERT_EQ(creator.file->kindTag, kKindDiskFile);
    }
    std::string bytes = ReadWholeFile(path);
    ASSERT_EQ(bytes.size(), 162u) << int(kind);
    EXPECT_EQ(Byte(bytes, 0), 0x03);
    EXPECT_EQ(Little32(bytes, 4), 0u);
    EXPECT_EQ(Little16(bytes, 8), 161u);
    EXPECT_EQ(Little16(bytes, 10), 28u);
    // Byte 29, the language driver, declares code page 437 (0x01).
    for (size_t i = 12; i < 32; ++i) EXPECT_EQ(Byte(bytes, i), i == 29 ? 0x01 : 0) << i;
    EXPECT_EQ(Byte(bytes, 160), 0x0D);
    EXPECT_EQ(Byte(bytes, 161), 0x1A);
    // No memo file beside a table without memo fields.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("plain.dbt")));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("plain.fpt")));
  }
}

TEST(DbfCreator, DescriptorsCarryUpperCasedNamesFixedWidthsAndOffsets) {
  TempFolder dir;
  std::string path = dir.Path("fields.dbf");
  {
    DbfCreator creator(path);
    EXPECT_TRUE(creator.AddField("", 'C', 10, 0));  // ignored
    creator.AddField("productname1", 'c', 12, 0);
    creator.AddField("d\xE9j\xE0", 'N', 9, 3);  // ANSI letters upper-cased too
    creator.AddField("when", 'd', 20, 3);
    creator.AddField("ok", 'L', 5, 2);
    creator.AddField("pic", 'b', 4, 1);
    creator.AddField("ole", 'G', 0, 0);
    creator.AddField("odd", 'X', 7, 4);  // an unknown letter keeps its sizes
    EXPECT_EQ(creator.Count(), 7);
    creator.CreateTable();
  }
  struct Expected {
    const char* name;
    char type;
    uint32_t offset;
    uint8_t width, decimals;
  };
  const Expected expected[] = {
      {"PRODUCTNAM", 'C', 1, 12, 0}, {"D\xC9J\xC0", 'N', 13, 9, 3}, {"WHEN", 'D', 22, 8, 0},
      {"OK", 'L', 30, 1, 0},         {"PIC", 'B', 31, 10, 0},       {"OLE", 'G', 41, 10, 0},
      {"ODD", 'X', 51, 7, 4},
  };
  std::string bytes = ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), 32u + 7 * 32 + 2);
  EXPECT_EQ(Byte(bytes, 0), 0x83);  // B and G are memo fields
  EXPECT_EQ(Little16(bytes, 10), 58u);
  for (size_t i = 0; i < std::size(expected); ++i) {
    std::string d = bytes.substr(32 + 32 * i, 32);
    const Expected& e = expected[i];
    EXPECT_EQ(std::string(d.c_str()), e.name) << i;
    for (size_t j = std::string(e.name).size(); j < 11; ++j) EXPECT_EQ(Byte(d, j), 0) << i;
    EXPECT_EQ(d[11], e.type) << i;
    EXPECT_EQ(Little32(d, 12), e.offset) << i;
    EXPECT_EQ(Byte(d, 16), e.width) << i;
    EXPECT_EQ(Byte(d, 17), e.decimals) << i;
    for (size_t j = 18; j < 32; ++j) EXPECT_EQ(Byte(d, j), 0) << i;
  }
}

// Each kind's version byte and the memo file it writes beside the table.
TEST(DbfCreator, MemoTablesGetTheirKindsVersionByteAndMemoFile) {
  struct Case {
    DbfKind kind;
    uint8_t version;
    const char* memoName;
    size_t memoSize;
  };
  const Case cases[] = {
      {DbfKind::DBaseIII, 0x83, "orders.dbt", 513},
      {DbfKind::DBaseIV, 0x8B, "orders.dbt", 24},
      {DbfKind::FoxPro2, 0xF5, "orders.fpt", 512},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    {
      DbfCreator creator(dir.Path("orders"), c.kind);
      AddExampleFields(creator, true);
      creator.CreateTable();
      EXPECT_EQ(creator.file->kindTag, kKindDiskFile);
    }
    std::string table = ReadWholeFile(dir.Path("orders.dbf"));
    ASSERT_EQ(table.size(), 194u);
    EXPECT_EQ(Byte(table, 0), c.version);
    EXPECT_EQ(Little16(table, 8), 193u);
    EXPECT_EQ(Little16(table, 10), 38u);

    std::string memo = ReadWholeFile(dir.Path(c.memoName));
    ASSERT_EQ(memo.size(), c.memoSize) << c.memoName;
    std::string expected(c.memoSize, '\0');
    switch (c.kind) {
      case DbfKind::DBaseIII:
        expected.replace(0, 1, "\x01");
        expected.replace(8, 6, "ORDERS");
        expected[512] = '\x1A';
        break;
      case DbfKind::DBaseIV:
        expected.replace(0, 1, "\x01");
        expected.replace(8, 6, "ORDERS");
        expected[18] = '\x02';
        expected[19] = '\x01';
        expected[21] = '\x02';  // 512, little-endian
        break;
      case DbfKind::FoxPro2:
        expected[3] = '\x08';  // next free block 8, big-endian
        expected[7] = '\x40';  // block size 64, big-endian
        break;
    }
    EXPECT_EQ(memo, expected) << c.memoName;
  }
}

// What the creator writes is what the table and memo readers expect: each
// kind opens, takes a short and a many-block memo, and reads them back.
TEST(DbfCreator, CreatedTablesAndMemoFilesWorkThroughTheEngine) {
  const std::string longText(1500, 'x');
  for (DbfKind kind : {DbfKind::DBaseIII, DbfKind::DBaseIV, DbfKind::FoxPro2}) {
    SCOPED_TRACE(int(kind));
    TempFolder dir;
    std::string path = dir.Path("memo.dbf");
    {
      DbfCreator creator(path, kind);
      creator.AddField("name", 'C', 10, 0);
      creator.AddField("notes", 'M', 0, 0);
    }
    {
      DbfFile table(path, platform::kAccessReadWrite | platform::kShareDenyNone);
      ASSERT_EQ(table.kindTag, kKindDbfFile);
      ASSERT_TRUE(table.Activate());
      EXPECT_TRUE(table.hasMemo);
      for (const std::string& text : {std::string("short note"), longText}) {
        table.BlankRecord();
        MemoFile* memo = table.MemoOf(2);
        ASSERT_NE(memo, nullptr);
        ASSERT_TRUE(memo->SetText(text));
        ASSERT_TRUE(table.SaveMemo(2));
        ASSERT_TRUE(table.AppendRecord());
      }
      // The lock protocol reaches the memo file too.
      table.SetLockProtocol(1);
      EXPECT_EQ(table.MemoOf(2)->lockProtocol, 1);
    }
    DbfFile table(path, platform::kAccessReadWrite | platform::kShareDenyNone);
    ASSERT_TRUE(table.Activate());
    ASSERT_EQ(table.recordCount, 2);
    ASSERT_TRUE(table.GoToRecord(1));
    EXPECT_EQ(table.MemoDataSize(2), 10);
    ASSERT_TRUE(table.GoToRecord(2));
    EXPECT_EQ(table.MemoDataSize(2), 1500);
  }
}

TEST(DbfCreator, NamesAreTrimmedGivenAnExtensionAndTheMemoFollowsTheirCase) {
  struct Case {
    const char* given;
    const char* table;
    const char* memo;
    const char* baseName;
  };
  const Case cases[] = {
      {"orders", "orders.dbf", "orders.dbt", "ORDERS"},
      {"ORDERS", "ORDERS.DBF", "ORDERS.DBT", "ORDERS"},
      {"catalogue2026.dbf", "catalogue2026.dbf", "catalogue2026.dbt", "CATALOGU"},
      {"stock.txt", "stock.txt", "stock.dbt", "STOCK"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    {
      DbfCreator creator(" \"" + dir.Path(c.given) + "\" ");
      creator.AddField("notes", 'M', 0, 0);
      creator.CreateTable();
      EXPECT_EQ(creator.file->kindTag, kKindDiskFile) << c.given;
    }
    EXPECT_TRUE(std::filesystem::exists(dir.Path(c.table))) << c.given;
    std::string memo = ReadWholeFile(dir.Path(c.memo));
    ASSERT_EQ(memo.size(), 513u) << c.given;
    EXPECT_EQ(std::string(memo.c_str() + 8), c.baseName);
  }
}

TEST(DbfCreator, HeaderDateIsTodayWithTheYearModuloHundred) {
  struct Case {
    int year, month, day;
  };
  for (const Case& c : {Case{2026, 3, 9}, Case{2000, 12, 31}, Case{1999, 1, 1}}) {
    platform::SetClockForTesting([c] {
      platform::LocalDateTime now;
      now.year = c.year;
      now.month = c.month;
      now.day = c.day;
      return now;
    });
    TempFolder dir;
    {
      DbfCreator creator(dir.Path("dated.dbf"));
      creator.AddField("a", 'C', 1, 0);
    }  // the destructor creates the table
    platform::SetClockForTesting({});
    std::string bytes = ReadWholeFile(dir.Path("dated.dbf"));
    ASSERT_EQ(bytes.size(), 66u);
    EXPECT_EQ(Byte(bytes, 1), c.year % 100);
    EXPECT_EQ(Byte(bytes, 2), c.month);
    EXPECT_EQ(Byte(bytes, 3), c.day);
  }
}

TEST(DbfCreator, AnExistingFileIsReplacedAndADisabledCreatorTouchesNothing) {
  TempFolder dir;
  std::string path = dir.Path("old.dbf");
  WriteWholeFile(path, std::string(1000, 'x'));
  {
    DbfCreator creator(path);
    creator.enabled = false;
    creator.AddField("a", 'C', 1, 0);
    creator.CreateTable();
    EXPECT_EQ(creator.file, nullptr);
  }
  EXPECT_EQ(ReadWholeFile(path), std::string(1000, 'x'));
  {
    DbfCreator creator(path);
    creator.AddField("a", 'C', 1, 0);
    creator.CreateTable();
  }
  EXPECT_EQ(ReadWholeFile(path).size(), 66u);
}

// A definition that the file cannot hold is refused, and with it the whole
// table: an existing file keeps its bytes rather than lose a field.
TEST(DbfCreator, RefusedDefinitionsReportAndCreateNothing) {
  struct Case {
    const char* what;
    char type;
    int32_t width, decimals;
  };
  const Case cases[] = {
      {"width 256", 'C', 256, 0},   {"width -1", 'N', -1, 0},   {"decimals 256", 'N', 10, 256},
      {"decimals -2", 'F', 10, -2}, {"width 300", 'X', 300, 0},
  };
  for (const Case& c : cases) {
    ErrorRecorder recorder;
    TempFolder dir;
    std::string path = dir.Path("keep.dbf");
    WriteWholeFile(path, "old bytes");
    {
      DbfCreator creator(path);
      creator.AddField("first", 'C', 5, 0);
      EXPECT_FALSE(creator.AddField("bad", c.type, c.width, c.decimals)) << c.what;
      EXPECT_EQ(creator.Count(), 1) << c.what;
      creator.CreateTable();
      EXPECT_EQ(creator.file, nullptr) << c.what;
    }
    ASSERT_EQ(ErrorRecorder::Reports().size(), 1u) << c.what;
    EXPECT_EQ(ErrorRecorder::Reports()[0], (RecordedError{203, 1108, true, "bad"})) << c.what;
    EXPECT_EQ(ReadWholeFile(path), "old bytes") << c.what;
  }
  // 255 and 0 are the bounds, not beyond them.
  ErrorRecorder recorder;
  DbfCreator bounds("/nonexistent-folder/never.dbf");
  bounds.enabled = false;
  EXPECT_TRUE(bounds.AddField("wide", 'C', 255, 255));
  EXPECT_TRUE(bounds.AddField("narrow", 'N', 0, 0));
  EXPECT_TRUE(ErrorRecorder::Reports().empty());
}

// A table without fields cannot be opened again (203): its creation is a
// failure, reported once, and an existing file keeps its bytes.
TEST(DbfCreator, NoFieldsReportsAFailureAndCreatesNothing) {
  for (bool destroyedOnly : {false, true}) {
    ErrorRecorder recorder;
    TempFolder dir;
    const std::string path = dir.Path("empty.dbf");
    WriteWholeFile(path, "old bytes");
    {
      DbfCreator creator(path);
      EXPECT_TRUE(creator.AddField("", 'C', 5, 0));  // ignored
      if (!destroyedOnly) {
        creator.CreateTable();
        EXPECT_EQ(creator.file, nullptr);
      }
    }
    EXPECT_EQ(ErrorRecorder::Reports(), (std::vector<RecordedError>{{203, 1108, true, path}}))
        << destroyedOnly;
    EXPECT_EQ(ReadWholeFile(path), "old bytes") << destroyedOnly;
  }
}

TEST(DbfCreator, FieldCountAndRecordLengthStayWithinWhatATableHolds) {
  ErrorRecorder recorder;
  DbfCreator many("/nonexistent-folder/many.dbf");
  many.enabled = false;
  for (int i = 0; i < 512; ++i) ASSERT_TRUE(many.AddField("F" + std::to_string(i), 'C', 1, 0));
  EXPECT_FALSE(many.AddField("F512", 'C', 1, 0));
  EXPECT_EQ(many.Count(), 512);

  DbfCreator wide("/nonexistent-folder/wide.dbf");
  wide.enabled = false;
  // The deletion byte and 256 x 255 + 254 field bytes make 65535, all that
  // the two header bytes of the record length hold.
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(wide.AddField("W" + std::to_string(i), 'C', 255, 0));
  ASSERT_TRUE(wide.AddField("LAST", 'C', 254, 0));
  EXPECT_EQ(wide.recordLength, 65535);
  EXPECT_FALSE(wide.AddField("ONEMORE", 'C', 1, 0));
  EXPECT_EQ(ErrorRecorder::Reports().size(), 2u);
}

TEST(DbfCreator, AFailedCreateLeavesTheTagAtOne) {
  TempFolder dir;
  std::string path = dir.Path("missing-folder/t.dbf");
  {
    ErrorRecorder recorder;  // returns instead of raising
    DbfCreator creator(path);
    creator.AddField("a", 'C', 1, 0);
    creator.CreateTable();
    ASSERT_NE(creator.file, nullptr);
    EXPECT_EQ(creator.file->kindTag, 1);
    ASSERT_EQ(ErrorRecorder::Reports().size(), 1u);
    EXPECT_EQ(ErrorRecorder::Reports()[0].subcode, 1108);
    EXPECT_NE(ErrorRecorder::Reports()[0].code, 0);
  }
  // The default handler raises; the tag still tells the failure.
  DbfCreator creator(path);
  creator.AddField("a", 'C', 1, 0);
  EXPECT_THROW(creator.CreateTable(), EInOutError);
  ASSERT_NE(creator.file, nullptr);
  EXPECT_EQ(creator.file->kindTag, 1);
}

}  // namespace
}  // namespace vestrel
