/*
 * The tests drive the memo calls of a table against real files in a temporary folder and check the
 * field in the record, the memo file on disk and the errors reported. Most of them put the table
 * and memo file together byte by byte and open both through MemoTable; the last two let DbfCreator
 * make them. The field under test is number 2, behind a character field. A write changes the memo
 * file and the record buffer first, and the table on disk only when the record is written or
 * appended, so several tests depend on that order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "engine/dbf/memo_file.h"
#include "engine/dbf/memo_fixture_test.h"
#include "engine/services/error_codes.h"
#include "engine/services/error_recorder_test.h"
#include "engine/services/stepping_clock_test.h"
#include "engine/services/text_routines.h"
#include "platform/fault_injection.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;
using testing::FileSizeLimit;
using testing::SteppingClock;

constexpr uint8_t kReadWrite = 0x02;        // compatible sharing: locking off
constexpr uint8_t kSharedReadWrite = 0x42;  // deny none: locking on

// Overwrites `size` bytes in place, low byte first: 360 in two bytes becomes 68 01 in hex. The
// string must already reach past `at + size`, because indexing does not make it grow.
void PutLe(std::string& bytes, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// High byte first, with shifts of 24, 16, 8 and 0: 64 becomes 00 00 00 40 in hex. FoxPro memo
// files keep their numbers this way, unlike the table header.
void PutBe32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * (3 - i))) & 0xFF);
}

// A table of two fields, ID C 4 and a memo-kind field of `type`, with one
// record per entry of `memoBytes` (the memo field's bytes as stored).
std::string Table(uint8_t version, char type, const std::vector<std::string>& memoBytes,
                  uint8_t flags = 0) {
  // Version 0x30 holds a block number as 4 binary bytes and a B field as an 8-byte double; the
  // other versions hold ten characters of text. Each entry of `memoBytes` must have exactly this
  // width, or the records after it are read out of step.
  const uint8_t width = version == 0x30 ? (type == 'B' ? 8 : 4) : 10;
  std::string header(32, '\0');
  header[0] = static_cast<char>(version);
  // The 32-byte header, two field descriptors of 32 bytes and the 0D end mark make 97 bytes.
  // Version 0x30 has 263 more, 360 in all, and the same 263 zero bytes must be appended below so
  // that the first record starts where the header says.
  const uint32_t headerLength = 32 + 64 + 1 + (version == 0x30 ? 263 : 0);
  PutLe(header, 4, static_cast<uint32_t>(memoBytes.size()), 4);
  PutLe(header, 8, headerLength, 2);
  // One byte for the deletion mark, 4 for ID and the memo field: 15 with a ten-character field.
  PutLe(header, 10, 1 + 4 + width, 2);
  header[28] = static_cast<char>(flags);
  std::string id(32, '\0'), memo(32, '\0');
  id.replace(0, 2, "ID");
  id[11] = 'C';
  id[16] = 4;
  memo.replace(0, 5, "NOTES");
  memo[11] = type;
  memo[16] = static_cast<char>(width);
  std::string bytes = header + id + memo + '\x0D';
  if (version == 0x30) bytes += std::string(263, '\0');
  int i = 0;
  // The leading space is the deletion mark of a live record, and "r1  " fills the four characters
  // of ID. This fits up to nine records; a tenth would make ID five characters long and shift the
  // memo field.
  for (const std::string& m : memoBytes) bytes += " r" + std::to_string(++i) + "  " + m;
  return bytes + '\x1A';
}

// A dBASE III memo file whose memos start at block 1, one block each.
std::string Dbase3Memo(const std::vector<std::string>& memos) {
  std::string bytes(512, '\0');
  // The next free block: block 0 is the header, so one memo in block 1 gives 2.
  PutLe(bytes, 0, static_cast<uint32_t>(memos.size() + 1), 4);
  for (const std::string& m : memos) {
    std::string block = m + "\x1A\x1A";
    // Pads to one whole block. A memo may have at most 510 bytes, since a longer one would lose
    // part of its end mark here.
    block.resize(512, '\0');
    bytes += block;
  }
  return bytes;
}

// A dBASE IV memo file with nothing but its header block: the next free block is 1 and the block
// length is 512.
std::string Dbase4Memo() {
  std::string bytes(512, '\0');
  PutLe(bytes, 0, 1, 4);
  bytes[18] = 0x02;
  bytes[19] = 0x01;
  PutLe(bytes, 20, 512, 4);
  return bytes;
}

// A FoxPro memo file with block size 64 whose memos start at block 8.
std::string FoxMemo(const std::vector<std::string>& memos) {
  std::string body;
  // The 512-byte header takes up blocks 0 to 7 of 64 bytes each, so the first memo gets block 8.
  uint32_t next = 8;
  for (const std::string& m : memos) {
    std::string block(8, '\0');
    PutBe32(block, 0, 1);
    PutBe32(block, 4, static_cast<uint32_t>(m.size()));
    block += m;
    // Rounds up to whole blocks, with the 8 bytes in front of the text counted in. "kept" needs 12
    // bytes, (12 + 63) / 64 * 64 gives 64, and the next free block moves from 8 to 9.
    block.resize((block.size() + 63) / 64 * 64, '\0');
    next += static_cast<uint32_t>(block.size() / 64);
    body += block;
  }
  std::string header(512, '\0');
  PutBe32(header, 0, next);
  header[7] = 64;
  return header + body;
}

std::string Blank10() { return std::string(10, ' '); }
// Right-aligned as in a numeric text field: 8 becomes nine spaces and "8". The number must not be
// negative; an int from 0 up has at most ten digits and fits.
std::string Block10(int block) {
  std::string text = std::to_string(block);
  return std::string(10 - text.size(), ' ') + text;
}
std::string Binary4(uint32_t block) {
  std::string bytes(4, '\0');
  PutLe(bytes, 0, block, 4);
  return bytes;
}

// The table of `tableBytes` and its memo file, opened and on record 1.
struct MemoTable {
  // Both files are written before the table is opened. An empty `memoName` leaves the memo file
  // out. A table that did not open is not activated or moved, which is why tests check `kindTag`
  // before they go on.
  MemoTable(const std::string& tableBytes, const std::string& memoName,
            const std::string& memoBytes, uint8_t mode = kReadWrite,
            const std::string& tableName = "t.dbf") {
    WriteWholeFile(folder.Path(tableName), tableBytes);
    if (!memoName.empty()) WriteWholeFile(folder.Path(memoName), memoBytes);
    table = std::make_unique<DbfFile>(folder.Path(tableName), mode);
    if (table->kindTag == kKindDbfFile && table->Activate()) table->GoToRecord(1);
  }
  // Declared before `table`, so it is destroyed after it: the table closes its files while their
  // folder still exists.
  TempFolder folder;
  std::unique_ptr<DbfFile> table;
};

TEST(DbfMemoFields, MemoOfOpensTheMemoFileOfTheTablesKindOnFirstUse) {
  struct Case {
    const char* what;
    uint8_t version;
    char type;
    uint8_t flags;
    std::string memoName, memoBytes;
    int32_t kindTag;  // 0: the field has no memo file
  } cases[] = {
      {"dBASE III memo", 0x83, 'M', 0, "t.dbt", Dbase3Memo({}), kKindDbtMemo},
      {"dBASE III binary memo", 0x83, 'B', 0, "t.dbt", Dbase3Memo({}), kKindDbtMemo},
      {"dBASE IV memo", 0x8B, 'M', 0, "t.dbt", Dbase4Memo(), kKindDbtMemo},
      {"FoxPro 2 general", 0xF5, 'G', 0, "t.fpt", FoxMemo({}), kKindFptMemo},
      {"Visual FoxPro memo", 0x30, 'M', 2, "t.fpt", FoxMemo({}), kKindFptMemo},
      // A Visual FoxPro B field is a double in the record, not a memo.
      {"Visual FoxPro double", 0x30, 'B', 2, "t.fpt", FoxMemo({}), 0},
      {"character field", 0x83, 'C', 0, "t.dbt", Dbase3Memo({}), 0},
      {"table without memo file", 0x03, 'M', 0, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stored field has to match the width that Table works out for the same version and type.
    const std::string field =
        c.version == 0x30 ? std::string(c.type == 'B' ? 8 : 4, '\0') : Blank10();
    MemoTable t(Table(c.version, c.type, {field}, c.flags), c.memoName, c.memoBytes);
    ASSERT_EQ(t.table->kindTag, kKindDbfFile);
    ErrorRecorder recorder;
    MemoFile* memo = t.table->MemoOf(2);
    EXPECT_TRUE(ErrorRecorder::Reports().empty());
    // ID is a character field, so it has no memo file whatever the table's version.
    EXPECT_EQ(t.table->MemoOf(1), nullptr);
    if (c.kindTag == 0) {
      EXPECT_EQ(memo, nullptr);
      continue;
    }
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->kindTag, c.kindTag);
    EXPECT_EQ(memo->DiskName(), t.folder.Path(c.memoName));
    EXPECT_EQ(t.table->MemoOf(2), memo);  // opened once
    EXPECT_TRUE(t.table->hasMemo);
  }
}

// The protocol is set before the first MemoOf call because OpenMemoFile hands it to the memo file
// while opening it. The upper-case names check that the memo file is looked for with the case of
// the table's name.
TEST(DbfMemoFields, MemoFileTakesTheTablesLockProtocolAndCase) {
  MemoTable t(Table(0x83, 'M', {Blank10()}), "ORDERS.DBT", Dbase3Memo({}), kSharedReadWrite,
              "ORDERS.DBF");
  ASSERT_EQ(t.table->kindTag, kKindDbfFile);
  t.table->SetLockProtocol(2);
  MemoFile* memo = t.table->MemoOf(2);
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->DiskName(), t.folder.Path("ORDERS.DBT"));
  EXPECT_EQ(memo->lockProtocol, 2);
  EXPECT_TRUE(memo->lockingEnabled);
}

// Version 0x83 promises a memo file, but none is written. The first MemoOf tries to open it,
// reports the failure and clears `hasMemo`; later calls return at that flag and do not try again.
TEST(DbfMemoFields, MissingMemoFileIsReportedOnceAndTurnsMemosOff) {
  MemoTable t(Table(0x83, 'M', {Block10(1)}), "", "");
  ASSERT_EQ(t.table->kindTag, kKindDbfFile);
  ErrorRecorder recorder;
  EXPECT_EQ(t.table->MemoOf(2), nullptr);
  EXPECT_FALSE(t.table->hasMemo);
  ASSERT_EQ(ErrorRecorder::Reports().size(), 1u);
  EXPECT_EQ(ErrorRecorder::Reports()[0].code, kErrFileNotFound);
  EXPECT_EQ(ErrorRecorder::Reports()[0].subcode, kSubOpenMemo);

  // Every memo operation now answers empty, without another report.
  EXPECT_FALSE(t.table->LoadMemo(2));
  EXPECT_FALSE(t.table->SaveMemo(2));
  EXPECT_EQ(t.table->MemoLineCount(2), 0);
  EXPECT_EQ(t.table->GetMemoLine(2, 1), "");
  EXPECT_EQ(t.table->MemoDataSize(2), 0);
  char buffer[8] = {};
  // Starts at 8 so that the 0 below proves that ReadMemoData set it.
  int32_t size = 8;
  EXPECT_FALSE(t.table->ReadMemoData(2, buffer, &size));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(t.table->WriteMemoData(2, "abc", 3), 0);
  // WriteMemoData gave up before it reached PutNumber, so the field still names block 1.
  EXPECT_EQ(t.table->GetFieldText(2), Block10(1));
  EXPECT_EQ(ErrorRecorder::Reports().size(), 1u);
}

TEST(DbfMemoFields, LoadAndSaveGoThroughTheBlockInTheField) {
  MemoTable t(Table(0x83, 'M', {Block10(1), Blank10()}), "t.dbt",
              Dbase3Memo({"first line\r\nsecond"}));
  DbfFile& table = *t.table;
  ASSERT_EQ(table.kindTag, kKindDbfFile);

  EXPECT_TRUE(table.LoadMemo(2));
  EXPECT_EQ(table.MemoLineCount(2), 2);
  EXPECT_EQ(table.GetMemoLine(2, 1), "first line");
  EXPECT_EQ(table.GetMemoLine(2, 2), "second");
  EXPECT_EQ(table.GetMemoLine(2, 3), "");
  // 10 characters, 2 for the line break and 6 characters.
  EXPECT_EQ(table.MemoDataSize(2), 18);

  // Moving to another record drops the loaded text.
  ASSERT_TRUE(table.GoToRecord(2));
  EXPECT_EQ(table.MemoLineCount(2), 0);
  EXPECT_FALSE(table.LoadMemo(2));  // a blank field names no memo
  EXPECT_EQ(table.MemoOf(2)->Text(), "");

  // A new memo goes to the next free block, and the field records it.
  ASSERT_TRUE(table.MemoOf(2)->SetText("a new memo"));
  EXPECT_TRUE(table.SaveMemo(2));
  EXPECT_EQ(table.GetFieldText(2), Block10(2));
  // Empties the text in memory, so that what LoadMemo shows next must have come from the file.
  table.MemoOf(2)->ClearText();
  EXPECT_TRUE(table.LoadMemo(2));
  EXPECT_EQ(table.GetMemoLine(2, 1), "a new memo");

  // An empty text leaves no memo: the field says 0; a blank field stays blank.
  table.MemoOf(2)->ClearText();
  // WriteMemo answers 0 here because there is no text, not because it failed: `textLength` is 0
  // too, so SaveMemo goes on and puts 0 over the 2.
  EXPECT_TRUE(table.SaveMemo(2));
  EXPECT_EQ(TrimLeft(table.GetFieldText(2)), "0");
  table.PutFieldText(2, Blank10());
  // A blank field counts as block 0 and the empty text gives 0 as well. As the two are equal,
  // PutNumber is not called and the blanks are not turned into "0".
  EXPECT_TRUE(table.SaveMemo(2));
  EXPECT_EQ(table.GetFieldText(2), Blank10());
}

TEST(DbfMemoFields, ByNameFormsAcceptMemoKindsOnly) {
  MemoTable t(Table(0x83, 'M', {Block10(1)}), "t.dbt", Dbase3Memo({"text"}));
  ASSERT_EQ(t.table->kindTag, kKindDbfFile);
  ErrorRecorder recorder;
  EXPECT_TRUE(t.table->LoadMemoByName("notes"));
  EXPECT_EQ(t.table->GetMemoLine(2, 1), "text");
  EXPECT_TRUE(t.table->SaveMemoByName("NOTES"));
  EXPECT_TRUE(ErrorRecorder::Reports().empty());

  // Both calls fail, but with different reports: ID exists and has the wrong type, while MISSING
  // is no field at all.
  EXPECT_FALSE(t.table->LoadMemoByName("ID"));
  EXPECT_FALSE(t.table->SaveMemoByName("MISSING"));
  ASSERT_EQ(ErrorRecorder::Reports().size(), 2u);
  EXPECT_EQ(ErrorRecorder::Reports()[0].code, kErrFieldType);
  EXPECT_EQ(ErrorRecorder::Reports()[1].code, kErrNoSuchField);
}

TEST(DbfMemoFields, BinaryDataRoundTripsInEveryRecordForm) {
  std::string data(100, '\0');
  // The data starts with a zero byte, goes above 127 from i = 19 on, and repeats no value. Data
  // cut at a zero or moved by a byte would therefore show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  struct Case {
    const char* what;
    std::string table;
    std::string memoName, memo;
    int32_t firstBlock;
  } cases[] = {
      {"FoxPro 2", Table(0xF5, 'G', {Blank10()}), "t.fpt", FoxMemo({}), 8},
      {"Visual FoxPro", Table(0x30, 'M', {Binary4(0)}, 2), "t.fpt", FoxMemo({}), 8},
      {"dBASE III", Table(0x83, 'B', {Blank10()}), "t.dbt", Dbase3Memo({}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoTable t(c.table, c.memoName, c.memo);
    DbfFile& table = *t.table;
    ASSERT_EQ(table.kindTag, kKindDbfFile);
    EXPECT_EQ(table.WriteMemoData(2, data.data(), static_cast<int32_t>(data.size())), c.firstBlock);
    EXPECT_EQ(table.GetNumber(2), c.firstBlock);
    EXPECT_EQ(table.MemoDataSize(2), 100);
    std::string back(200, 'x');
    // Goes in as the room in the buffer, 200, and comes back as the number of bytes read, 100.
    int32_t size = 200;
    EXPECT_TRUE(table.ReadMemoData(2, back.data(), &size));
    ASSERT_EQ(size, 100);
    EXPECT_EQ(back.substr(0, 100), data);
  }

  // A field that is no memo reads nothing and says so in the size.
  MemoTable t(Table(0xF5, 'G', {Blank10()}), "t.fpt", FoxMemo({}));
  char buffer[4];
  int32_t size = 4;
  EXPECT_FALSE(t.table->ReadMemoData(1, buffer, &size));
  EXPECT_EQ(size, 0);
}

TEST(DbfMemoFields, AFailedDataWriteKeepsTheFieldsMemo) {
  MemoTable t(Table(0xF5, 'M', {Block10(8)}), "t.fpt", FoxMemo({"kept"}), kSharedReadWrite);
  DbfFile& table = *t.table;
  ASSERT_EQ(table.kindTag, kKindDbfFile);
  // Opens the memo file before the fault is set, so that the fault meets the lock taken for the
  // write. The table is opened shared because locking is off in the other mode.
  ASSERT_NE(table.MemoOf(2), nullptr);
  const std::string before = ReadWholeFile(t.folder.Path("t.fpt"));

  SteppingClock clock;
  ErrorRecorder recorder;
  platform::InjectFault(platform::FaultOp::kLock, 1, 33, -1);
  const int32_t block = table.WriteMemoData(2, "replacement", 11);
  platform::ClearFaults();
  // The 0 makes WriteMemoData return before it notes a pending memo or changes the field, so block
  // 8 stays the memo of this record.
  EXPECT_EQ(block, 0);
  EXPECT_EQ(table.GetFieldText(2), Block10(8));
  EXPECT_EQ(ReadWholeFile(t.folder.Path("t.fpt")), before);
  ASSERT_FALSE(ErrorRecorder::Reports().empty());
  EXPECT_EQ(ErrorRecorder::Reports()[0].subcode, kSubLock);

  std::string back(16, '\0');
  int32_t size = 16;
  EXPECT_TRUE(table.ReadMemoData(2, back.data(), &size));
  EXPECT_EQ(back.substr(0, static_cast<size_t>(size)), "kept");
}

// In a dBASE IV memo file the free chain tells which blocks are in use: a
// memo written for a record takes new blocks and its old ones stay in use
// until the record is written; blocks written for a record that is not
// written go back.
TEST(DbfMemoFields, DbaseFourBlocksChangeHandsOnlyWhenTheRecordIsWritten) {
  TempFolder folder;
  const std::string path = folder.Path("t.dbf");
  {
    DbfCreator creator(path, DbfKind::DBaseIV);
    creator.AddField("id", 'C', 4, 0);
    creator.AddField("notes", 'M', 10, 0);
  }
  const std::string dbt = folder.Path("t.dbt");
  // Reads the start of the memo file from disk: the block that the next write will take. A block
  // that goes back becomes the new head.
  const auto head = [&dbt] { return testing::LE32At(ReadWholeFile(dbt), 0); };
  // Opens the table a second time to see the block number in the file, which differs from the one
  // in the record buffer of `table` until the record is written.
  const auto blockInFile = [&path](int32_t n) {
    DbfFile reader(path, 0x40);
    reader.Activate();
    reader.GoToRecord(n);
    return static_cast<int32_t>(reader.GetNumber(2));
  };
  const auto write = [](DbfFile& t, const std::string& memo) {
    return t.WriteMemoData(2, memo.data(), static_cast<int32_t>(memo.size()));
  };
  ErrorRecorder recorder;
  {
    DbfFile table(path, kSharedReadWrite);
    ASSERT_TRUE(table.Activate());
    for (const char* memo : {"one", "two"}) {
      table.BlankRecord();
      ASSERT_GT(write(table, memo), 0);
      ASSERT_TRUE(table.AppendRecord());
    }
    ASSERT_EQ(head(), 3u);

    ASSERT_TRUE(table.GoToRecord(1));
    EXPECT_EQ(write(table, "one, new"), 3);
    EXPECT_EQ(head(), 4u) << "block 1 is still in use";
    // The pending entry holds old block 1 and new block 3. This write replaces 3 with 4 and frees
    // 3 at once, since no record in the file names it; old block 1 stays noted for the record
    // write.
    EXPECT_EQ(write(table, "one, newer"), 4);
    EXPECT_EQ(head(), 3u) << "the first run written for the record goes back";
    EXPECT_EQ(blockInFile(1), 1);
    ASSERT_TRUE(table.WriteCurrentRecord());
    EXPECT_EQ(blockInFile(1), 4);
    EXPECT_EQ(head(), 1u) << "the old memo goes back once the record points elsewhere";

    ASSERT_TRUE(table.GoToRecord(2));
    // Takes block 1, which the record write above has just freed. Discarding then frees 1 again
    // and leaves block 2, the memo that the record in the file names.
    EXPECT_EQ(write(table, "two, new"), 1);
    table.DiscardPendingMemos();
    EXPECT_EQ(head(), 1u);

    // An emptied memo: the record then names none, and its blocks go back
    // with the record write.
    ASSERT_TRUE(table.GoToRecord(2));
    // DiscardPendingMemos left the record buffer alone, still naming block 1; GoToRecord brought
    // back block 2, so 2 is noted as the old block. The 0 is no failure here: empty data takes no
    // block.
    EXPECT_EQ(write(table, ""), 0);
    EXPECT_EQ(table.GetNumber(2), 0);
    EXPECT_EQ(head(), 1u);
    ASSERT_TRUE(table.WriteCurrentRecord());
    EXPECT_EQ(head(), 2u);

    // Closed before the record is written: the new blocks go back.
    ASSERT_TRUE(table.GoToRecord(1));
    EXPECT_EQ(write(table, "not kept"), 2);
  }
  // Closing the table freed block 2, which had been taken for a record that was not written.
  // Record 1 in the file still names block 4.
  EXPECT_EQ(head(), 2u);
  EXPECT_TRUE(ErrorRecorder::Reports().empty());
  DbfFile table(path, kReadWrite);
  ASSERT_TRUE(table.Activate());
  ASSERT_TRUE(table.GoToRecord(1));
  EXPECT_TRUE(table.LoadMemo(2));
  EXPECT_EQ(table.GetMemoLine(2, 1), "one, newer");
  ASSERT_TRUE(table.GoToRecord(2));
  EXPECT_FALSE(table.LoadMemo(2));
}

// A disk that fills up while records with memos are appended: once there is
// space again, records with memos are appended as before, in every kind, and
// every record reported appended keeps its memo.
TEST(DbfMemoFields, MemoAppendsGoOnOnceTheFullDiskHasSpaceAgain) {
  for (DbfKind kind : {DbfKind::DBaseIII, DbfKind::DBaseIV, DbfKind::FoxPro2}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TempFolder folder;
    const std::string path = folder.Path("full.dbf");
    {
      DbfCreator creator(path, kind);
      creator.AddField("id", 'C', 4, 0);
      creator.AddField("pic", 'B', 0, 0);
    }
    // Length and letter both change with i, so a record that got its neighbour's memo is noticed.
    // From i = 2 on (514 bytes) the data no longer fits one block of 512.
    auto data = [](int i) { return std::string(500 + 7 * i, static_cast<char>('a' + i % 26)); };
    DbfFile table(path, platform::kAccessReadWrite | platform::kShareDenyNone);
    ASSERT_EQ(table.kindTag, kKindDbfFile);
    ASSERT_TRUE(table.Activate());
    int appended = 0;
    {
      ErrorRecorder recorder;
      SteppingClock clock;
      // On a block boundary: the write that fails leaves the file a whole block
      // short of the blocks it was given.
      FileSizeLimit full(12 * 512);
      // 40 is only an upper bound: that many memos of at least 500 bytes need far more than the
      // 6144 bytes allowed, so a failed write ends the loop first.
      for (int i = 0; i < 40; ++i) {
        table.BlankRecord();
        table.PutFieldText(1, std::to_string(i));
        const std::string d = data(i);
        if (table.WriteMemoData(2, d.data(), static_cast<int32_t>(d.size())) == 0) break;
        if (!table.AppendRecord()) break;
        // Counted only when both the memo and its record were written.
        ++appended;
      }
      ASSERT_FALSE(ErrorRecorder::Reports().empty());
      EXPECT_EQ(ErrorRecorder::Reports()[0].code, 112);
    }
    ASSERT_GT(appended, 2);
    ErrorRecorder recorder;
    // Goes on with the number whose append failed. The size limit ended with the block above, so
    // these writes have space again.
    for (int i = appended; i < appended + 3; ++i) {
      table.BlankRecord();
      table.PutFieldText(1, std::to_string(i));
      const std::string d = data(i);
      EXPECT_GT(table.WriteMemoData(2, d.data(), static_cast<int32_t>(d.size())), 0);
      EXPECT_TRUE(table.AppendRecord());
    }
    EXPECT_TRUE(ErrorRecorder::Reports().empty());
    for (int32_t r = 1; r <= table.recordCount; ++r) {
      ASSERT_TRUE(table.GoToRecord(r));
      // ID tells which data the record was given, so the check does not rely on record numbers.
      const int i = std::stoi(TrimLeft(table.GetFieldText(1)));
      const std::string d = data(i);
      // One byte more than expected, so that a memo read back too long shows up in `size` instead
      // of being cut to the right length.
      std::string back(d.size() + 1, '\0');
      int32_t size = static_cast<int32_t>(back.size());
      ASSERT_TRUE(table.ReadMemoData(2, back.data(), &size));
      EXPECT_EQ(back.substr(0, size), d) << r;
    }
  }
}

}  // namespace
}  // namespace vestrel
