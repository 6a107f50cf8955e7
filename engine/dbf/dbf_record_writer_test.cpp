#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "engine/services/error_recorder_test.h"
#include "engine/services/stepping_clock_test.h"
#include "platform/clock.h"
#include "platform/fault_injection.h"
#include "platform/file_io.h"
#include "platform/file_size_limit_test.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;

constexpr uint8_t kShared = platform::kAccessReadWrite | platform::kShareDenyNone;
constexpr int32_t kHeader = 161;  // NAME C 10, PRICE N 8 2, ADDED D, OK L
constexpr int32_t kRecord = 28;

uint32_t Little32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

void MakeTable(const std::string& path) {
  DbfCreator creator(path);
  creator.AddField("name", 'C', 10, 0);
  creator.AddField("price", 'N', 8, 2);
  creator.AddField("added", 'D', 0, 0);
  creator.AddField("ok", 'L', 0, 0);
}

// The 27 field bytes of a record whose name is `name`.
std::string RecordText(const std::string& name) {
  std::string text = name;
  text.resize(10, ' ');
  return text + "    1.50" + "20260309" + "T";
}

// A table file object that keeps the events it is told of.
class TableFile : public DbfFile {
 public:
  using DbfFile::DbfFile;
  void Notify(uint8_t event, int32_t argument) override { events.emplace_back(event, argument); }
  void Fill(const std::string& name) {
    std::string text = RecordText(name);
    std::memcpy(recordBuffer.data() + 1, text.data(), text.size());
  }
  std::vector<std::pair<int, int>> events;
};

// A folder with the example table, and that table opened shared.
struct Fixture {
  Fixture() {
    MakeTable(path);
    table = std::make_unique<TableFile>(path, kShared);
    EXPECT_EQ(table->kindTag, kKindDbfFile);
    EXPECT_TRUE(table->Activate());
  }
  void Append(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      table->Fill(n);
      ASSERT_TRUE(table->AppendRecord()) << n;
    }
  }
  std::string Bytes() const { return ReadWholeFile(path); }
  std::string Record(int n) const { return Bytes().substr(kHeader + (n - 1) * kRecord, kRecord); }

  TempFolder dir;
  std::string path = dir.Path("t.dbf");
  std::unique_ptr<TableFile> table;
};

TEST(DbfRecordWriter, AppendToAnEmptyTableWritesTheRecordAndTheEndMarkAndCountsIt) {
  Fixture f;
  f.table->Fill("first");
  f.table->recordBuffer[0] = '*';  // an append is never a deleted record
  ASSERT_TRUE(f.table->AppendRecord());

  std::string bytes = f.Bytes();
  ASSERT_EQ(bytes.size(), size_t{kHeader + kRecord + 1});
  EXPECT_EQ(bytes.substr(kHeader, kRecord), " " + RecordText("first"));
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_EQ(Little32(bytes, 4), 1u);
  EXPECT_EQ(f.table->recordCount, 1);
  EXPECT_EQ(f.table->currentRecord, 1);
  EXPECT_EQ(f.table->state, kDbfOpen);
  EXPECT_FALSE(f.table->EndFlag);
  EXPECT_FALSE(f.table->BeginFlag);
  EXPECT_EQ(f.table->SavedRecord, f.table->recordBuffer);
  EXPECT_EQ(f.table->events, (std::vector<std::pair<int, int>>{{5, 0}, {7, 0}}));
  // Neither the header lock nor the append lock is left behind.
  EXPECT_EQ(f.table->headerLockDepth, 0);
  EXPECT_FALSE(f.table->rangeLocked);
}

TEST(DbfRecordWriter, WriteRecordRewritesInPlaceOrAppendsOutsideTheRecords) {
  struct Case {
    int32_t n;
    int32_t countAfter;
    int changed;  // the record that holds the new text
  };
  const Case cases[] = {{2, 3, 2}, {1, 3, 1},  {3, 3, 3}, {0, 4, 4},
                        {4, 4, 4}, {-1, 4, 4}, {9, 4, 4}};
  for (const Case& c : cases) {
    Fixture f;
    f.Append({"one", "two", "three"});
    const std::string before = f.Bytes();
    f.table->events.clear();
    f.table->Fill("new");
    ASSERT_TRUE(f.table->WriteRecord(c.n)) << c.n;

    std::string after = f.Bytes();
    EXPECT_EQ(f.table->recordCount, c.countAfter) << c.n;
    EXPECT_EQ(Little32(after, 4), uint32_t(c.countAfter)) << c.n;
    EXPECT_EQ(after.size(), size_t(kHeader + c.countAfter * kRecord + 1)) << c.n;
    EXPECT_EQ(f.Record(c.changed), " " + RecordText("new")) << c.n;
    EXPECT_EQ(f.table->currentRecord, c.changed) << c.n;
    // Every other record and the bytes after the header stay as they were.
    for (int r = 1; r <= 3; ++r) {
      if (r == c.changed) continue;
      EXPECT_EQ(f.Record(r), before.substr(kHeader + (r - 1) * kRecord, kRecord)) << c.n;
    }
    EXPECT_EQ(after.back(), '\x1A');
    EXPECT_EQ(f.table->events.front(), std::make_pair(5, int(c.n))) << c.n;
    EXPECT_FALSE(f.table->rangeLocked) << c.n;
  }
}

TEST(DbfRecordWriter, DeleteAndRecallChangeOnlyTheDeletionByte) {
  Fixture f;
  f.Append({"one", "two", "three"});
  ASSERT_TRUE(f.table->GoToRecord(2));
  ASSERT_TRUE(f.table->DeleteRecord());
  EXPECT_EQ(f.table->ChangeFlags[0], 1);
  EXPECT_EQ(f.Record(2), "*" + RecordText("two"));
  EXPECT_TRUE(f.table->IsDeleted());
  EXPECT_EQ(f.table->recordCount, 3);

  ASSERT_TRUE(f.table->GoToRecord(2));
  EXPECT_TRUE(f.table->IsDeleted());
  ASSERT_TRUE(f.table->RecallRecord());
  EXPECT_EQ(f.Record(2), " " + RecordText("two"));
  EXPECT_EQ(f.Bytes().size(), size_t{kHeader + 3 * kRecord + 1});
  EXPECT_EQ(Little32(f.Bytes(), 4), 3u);
}

// With no current record there is nothing to delete or recall: refused
// with (1002, 1207), and nothing is written (WriteRecord (0) would append).
TEST(DbfRecordWriter, DeleteAndRecallWithoutACurrentRecordAreRefused) {
  for (bool recall : {false, true}) {
    Fixture f;
    f.Append({"one"});
    ASSERT_TRUE(f.table->Close());
    ASSERT_TRUE(f.table->Activate());
    ASSERT_EQ(f.table->currentRecord, 0);
    const std::string before = f.Bytes();
    const std::vector<uint8_t> buffer = f.table->recordBuffer;
    ErrorRecorder recorder;
    EXPECT_FALSE(recall ? f.table->RecallRecord() : f.table->DeleteRecord()) << recall;
    EXPECT_EQ(ErrorRecorder::Reports(), (std::vector<RecordedError>{{1002, 1207, true, f.path}}))
        << recall;
    EXPECT_EQ(f.Bytes(), before) << recall;
    EXPECT_EQ(f.table->recordCount, 1) << recall;
    EXPECT_EQ(f.table->recordBuffer, buffer) << recall;
    EXPECT_EQ(f.table->ChangeFlags[0], 0) << recall;
  }
}

TEST(DbfRecordWriter, TableLockDefersTheHeaderToTheLastRelease) {
  Fixture f;
  ASSERT_TRUE(f.table->LockTable());
  f.Append({"a", "b", "c"});
  EXPECT_EQ(Little32(f.Bytes(), 4), 0u);  // no header written yet
  EXPECT_TRUE(f.table->fileLocked);
  EXPECT_EQ(f.table->state, kDbfWritten);
  EXPECT_EQ(f.Bytes().size(), size_t{kHeader + 3 * kRecord + 1});

  // A record lock inside the table lock counts without a region of its own.
  ASSERT_TRUE(f.table->GoToRecord(2));
  ASSERT_TRUE(f.table->LockRecord());
  EXPECT_EQ(f.table->lockCount, 2);
  EXPECT_TRUE(f.table->ReleaseLock());
  EXPECT_EQ(Little32(f.Bytes(), 4), 0u);
  EXPECT_TRUE(f.table->fileLocked);

  EXPECT_TRUE(f.table->ReleaseLock());
  EXPECT_EQ(Little32(f.Bytes(), 4), 3u);
  EXPECT_FALSE(f.table->fileLocked);
  EXPECT_FALSE(f.table->rangeLocked);
  EXPECT_EQ(f.table->state, kDbfOpen);
}

// Under the table lock no other program appends, so a run of appends keeps
// the file's size itself instead of asking the file once a record: a size
// query stops the second process here.
TEST(DbfRecordWriter, AppendsUnderTheTableLockDoNotAskTheFileItsSize) {
  Fixture f;
  const int64_t answer = platform::testing::UnderFileSizeLimit(1 << 30, [&]() -> int64_t {
    if (!f.table->LockTable()) return 2;
    platform::InjectStop(platform::FaultOp::kSize, 1);
    for (const char* name : {"a", "b", "c"}) {
      f.table->Fill(name);
      if (!(name[0] == 'c' ? f.table->AppendRaw() : f.table->AppendRecord())) return 3;
    }
    platform::ClearFaults();
    return f.table->ReleaseLock() ? 1 : 4;
  });
  EXPECT_EQ(answer, 1) << "-1: stopped at a size query";
  EXPECT_EQ(Little32(f.Bytes(), 4), 3u);
  EXPECT_EQ(f.Bytes().size(), size_t{kHeader + 3 * kRecord + 1});
  EXPECT_EQ(f.Record(3).substr(1), RecordText("c"));
}

TEST(DbfRecordWriter, HeaderWriteStampsDateTimeCountFlagsAndUserKeepingTheRest) {
  TempFolder dir;
  std::string path = dir.Path("h.dbf");
  MakeTable(path);
  // Reserved bytes and the flag byte as another program may have left them.
  std::string bytes = ReadWholeFile(path);
  for (size_t i : {12, 15, 24, 27, 29, 31}) bytes[i] = static_cast<char>(0xA0 + i);
  const uint8_t flagCases[][2] = {{0xFF, 0x07}, {0xFA, 0x02}, {0x05, 0x05}};
  for (const auto& flags : flagCases) {
    bytes[28] = static_cast<char>(flags[0]);
    WriteWholeFile(path, bytes);
    platform::SetClockForTesting([] {
      platform::LocalDateTime t;
      t.year = 2026, t.month = 3, t.day = 9;
      t.hour = 13, t.minute = 45, t.second = 30, t.millisecond = 250;
      return t;
    });
    {
      TableFile table(path, kShared);
      ASSERT_TRUE(table.Activate());
      table.UserID = 0x01020304;
      table.Fill("x");
      ASSERT_TRUE(table.AppendRecord());
    }
    platform::SetClockForTesting({});
    std::string after = ReadWholeFile(path);
    EXPECT_EQ(after[1], 26);
    EXPECT_EQ(after[2], 3);
    EXPECT_EQ(after[3], 9);
    EXPECT_EQ(Little32(after, 4), 1u);
    EXPECT_EQ(Little32(after, 16), ((13u * 64 + 45) * 64 + 30) * 1024 + 250);
    EXPECT_EQ(Little32(after, 20), 0x01020304u);
    EXPECT_EQ(static_cast<uint8_t>(after[28]), flags[1]) << int(flags[0]);
    for (size_t i : {0, 8, 9, 10, 11, 12, 15, 24, 27, 29, 31}) {
      EXPECT_EQ(after[i], bytes[i]) << i;
    }
  }
}

TEST(DbfRecordWriter, FlushAndCloseWriteAPendingHeader) {
  Fixture f;
  ASSERT_TRUE(f.table->LockTable());
  f.Append({"a", "b"});
  EXPECT_EQ(Little32(f.Bytes(), 4), 0u);
  f.table->events.clear();
  f.table->flushPolicy = 1;
  ASSERT_TRUE(f.table->Flush());  // writes the header even under the table lock
  EXPECT_EQ(Little32(f.Bytes(), 4), 2u);
  EXPECT_EQ(f.table->flushPolicy, 1);
  f.table->flushPolicy = 0;
  EXPECT_EQ(f.table->state, kDbfOpen);
  EXPECT_EQ(f.table->events, (std::vector<std::pair<int, int>>{{8, 2}}));
  EXPECT_TRUE(f.table->Flush());  // nothing pending: nothing to do
  EXPECT_EQ(f.table->events.size(), 1u);

  f.Append({"c"});
  EXPECT_EQ(Little32(f.Bytes(), 4), 2u);
  EXPECT_TRUE(f.table->Close());
  EXPECT_EQ(Little32(f.Bytes(), 4), 3u);
  EXPECT_EQ(f.table->state, kDbfClosed);
  EXPECT_FALSE(f.table->fileLocked);
  EXPECT_TRUE(f.table->closed);
  EXPECT_FALSE(f.table->Close());  // already closed

  // The table opens again with its three records.
  DbfFile again(f.path, kShared);
  ASSERT_TRUE(again.Activate());
  EXPECT_EQ(again.recordCount, 3);
}

TEST(DbfRecordWriter, ClosingAfterWritesLeavesTodayAndTheCountInTheHeader) {
  Fixture f;
  // The header as another program wrote it: an old date and a wrong count.
  std::string bytes = f.Bytes();
  bytes[1] = 99, bytes[2] = 1, bytes[3] = 1, bytes[4] = 7;
  WriteWholeFile(f.path, bytes);
  platform::SetClockForTesting([] {
    platform::LocalDateTime t;
    t.year = 2000, t.month = 12, t.day = 31;
    return t;
  });
  f.Append({"a", "b"});
  f.table.reset();  // the destructor closes
  platform::SetClockForTesting({});
  std::string after = ReadWholeFile(f.path);
  EXPECT_EQ(after[1], 0);
  EXPECT_EQ(after[2], 12);
  EXPECT_EQ(after[3], 31);
  EXPECT_EQ(Little32(after, 4), 2u);
}

TEST(DbfRecordWriter, AnExclusiveTableWritesWithoutLocks) {
  TempFolder dir;
  std::string path = dir.Path("x.dbf");
  MakeTable(path);
  TableFile table(path, platform::kAccessReadWrite);
  ASSERT_TRUE(table.Activate());
  ASSERT_FALSE(table.lockingEnabled);
  table.Fill("a");
  ASSERT_TRUE(table.AppendRecord());
  ASSERT_TRUE(table.WriteRecord(1));
  EXPECT_EQ(Little32(ReadWholeFile(path), 4), 1u);
  // A table lock without locking holds no range; its release still writes
  // the deferred header.
  ASSERT_TRUE(table.LockTable());
  ASSERT_TRUE(table.AppendRecord());
  EXPECT_EQ(Little32(ReadWholeFile(path), 4), 1u);
  ASSERT_TRUE(table.ReleaseLock());
  EXPECT_FALSE(table.fileLocked);
  EXPECT_EQ(Little32(ReadWholeFile(path), 4), 2u);
}

// A write that the disk does not take is a failure: nothing is counted,
// nothing becomes current, and the saved copy keeps the last good record.
TEST(DbfRecordWriter, AFailedWriteIsNotReportedAsSuccess) {
  struct Case {
    const char* what;
    int32_t n;  // 0: append
  };
  for (const Case& c : {Case{"append", 0}, Case{"rewrite", 1}}) {
    Fixture f;
    f.Append({"one"});
    const std::string before = f.Bytes();
    const std::vector<uint8_t> saved = f.table->SavedRecord;
    ErrorRecorder recorder;
    testing::SteppingClock clock;
    f.table->Fill("lost");
    platform::InjectFault(platform::FaultOp::kWrite, 1, 112, -1);
    bool ok = c.n == 0 ? f.table->AppendRecord() : f.table->WriteRecord(c.n);
    platform::ClearFaults();
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(f.table->recordCount, 1) << c.what;
    EXPECT_EQ(f.table->currentRecord, 1) << c.what;
    EXPECT_EQ(f.table->SavedRecord, saved) << c.what;
    EXPECT_EQ(f.Bytes(), before) << c.what;
    ASSERT_FALSE(ErrorRecorder::Reports().empty()) << c.what;
    EXPECT_EQ(ErrorRecorder::Reports()[0].code, 112) << c.what;
    EXPECT_EQ(ErrorRecorder::Reports()[0].subcode, 1102) << c.what;
    EXPECT_FALSE(f.table->rangeLocked) << c.what;
    EXPECT_EQ(f.table->headerLockDepth, 0) << c.what;
    // The table goes on working once the disk does.
    f.table->Fill("next");
    EXPECT_TRUE(f.table->AppendRecord()) << c.what;
    EXPECT_EQ(Little32(f.Bytes(), 4), 2u) << c.what;

    f.table->Fill("raw");
    platform::InjectFault(platform::FaultOp::kWrite, 1, 112, -1);
    EXPECT_FALSE(f.table->AppendRaw()) << c.what;
    platform::ClearFaults();
    EXPECT_EQ(f.table->recordCount, 2) << c.what;
  }
}

TEST(DbfRecordWriter, AppendRawWritesWithoutHeaderOrEvents) {
  Fixture f;
  f.table->events.clear();
  f.table->Fill("raw");
  ASSERT_TRUE(f.table->AppendRaw());
  EXPECT_TRUE(f.table->events.empty());
  EXPECT_EQ(f.Record(1), " " + RecordText("raw"));
  EXPECT_EQ(Little32(f.Bytes(), 4), 0u);
  EXPECT_EQ(f.table->recordCount, 1);
  EXPECT_TRUE(f.table->EndFlag);
  EXPECT_FALSE(f.table->BeginFlag);
  EXPECT_EQ(f.table->state, kDbfWritten);
  EXPECT_FALSE(f.table->rangeLocked);
  ASSERT_TRUE(f.table->Close());
  EXPECT_EQ(Little32(ReadWholeFile(f.path), 4), 1u);
}

// A report that raises (the default handler) leaves no lock behind.
TEST(DbfRecordWriter, ARaisingReportReleasesTheLocks) {
  Fixture f;
  f.Append({"one"});
  testing::SteppingClock clock;
  f.table->Fill("x");
  platform::InjectFault(platform::FaultOp::kWrite, 1, 112, -1);
  EXPECT_THROW(f.table->AppendRecord(), std::exception);
  EXPECT_THROW(f.table->WriteRecord(1), std::exception);
  platform::ClearFaults();
  EXPECT_FALSE(f.table->rangeLocked);
  EXPECT_EQ(f.table->headerLockDepth, 0);
  EXPECT_EQ(f.table->lockCount, 0);
}

TEST(DbfRecordWriter, RecordLockRefusedForAnUnknownProtocol) {
  Fixture f;
  f.Append({"one"});
  ErrorRecorder recorder;
  f.table->SetLockProtocol(7);
  EXPECT_FALSE(f.table->LockRecord());
  EXPECT_FALSE(f.table->WriteRecord(1));
  ASSERT_EQ(ErrorRecorder::Reports().size(), 2u);
  EXPECT_EQ(ErrorRecorder::Reports()[0].subcode, 1112);
}

}  // namespace
}  // namespace vestrel
