// A batch of appends: every record in and counted once at the end, under a
// table lock that another program cannot take meanwhile; or, when cancelled,
// on a full disk part way, when the header does not reach the file, while
// another program holds the table, or with an index open, the file byte for
// byte as it was (a piece of a record past the end included) and the table
// object as it was.
#include "engine/dbf/dbf_batch_append.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "engine/dbf/stopped_child_test.h"
#include "engine/services/engine_start.h"
#include "engine/services/error_recorder_test.h"
#include "engine/services/lock_holder_test.h"
#include "engine/services/stepping_clock_test.h"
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
// One 12-character field: header 65 bytes, records 13.
constexpr int32_t kHeader = 65;
constexpr int32_t kRecord = 13;
constexpr uint32_t kTableLockFirst = 0x40000000;  // the default protocol's table region

uint32_t Little32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

// A table with `existing` records "old 1", "old 2", ...; with `piece`, the
// end mark is overwritten by a piece of a record, as a program killed in an
// append leaves it.
std::string MakeTable(const TempFolder& folder, int existing, bool piece = false) {
  const std::string path = folder.Path("batch.dbf");
  {
    DbfCreator creator(path);
    creator.AddField("name", 'C', 12, 0);
  }
  {
    DbfFile table(path, kShared);
    EXPECT_TRUE(table.Activate());
    for (int i = 1; i <= existing; ++i) {
      std::string name = "old " + std::to_string(i);
      name.resize(12, ' ');
      std::memcpy(table.recordBuffer.data() + 1, name.data(), 12);
      EXPECT_TRUE(table.AppendRecord());
    }
  }
  if (piece) {
    std::string bytes = ReadWholeFile(path);
    bytes.back() = 'h';
    bytes += "alf a re";
    WriteWholeFile(path, bytes);
  }
  return path;
}

// `count` records "new 1", "new 2", ... as AppendBatch takes them.
std::vector<uint8_t> NewRecords(int count) {
  std::vector<uint8_t> records;
  for (int i = 1; i <= count; ++i) {
    std::string name = "new " + std::to_string(i);
    name.resize(kRecord - 1, ' ');
    records.insert(records.end(), name.begin(), name.end());
  }
  return records;
}

// The names of the records that the header counts, read by a second object.
std::vector<std::string> NamesIn(const std::string& path) {
  DbfFile table(path, kShared);
  EXPECT_TRUE(table.Activate());
  std::vector<std::string> names;
  for (int32_t n = 1; n <= table.recordCount; ++n) {
    EXPECT_TRUE(table.ReadRecord(n));
    std::string name = table.GetFieldText(1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    names.push_back(name);
  }
  return names;
}

struct OpenTable {
  explicit OpenTable(const std::string& path) : table(path, kShared) {
    table.SetLockProtocol(0);
    EXPECT_TRUE(table.Activate());
  }
  DbfFile table;
};

TEST(DbfBatchAppend, AppendsEveryRecordUnderTheTableLockAndCountsThemOnceAtTheEnd) {
  TempFolder folder;
  const std::string path = MakeTable(folder, 2);
  OpenTable open(path);
  // A flush after every write would write the header, with the count so far.
  open.table.flushPolicy = 1;
  const std::vector<uint8_t> records = NewRecords(1200);
  std::vector<int32_t> asked;
  const BatchOutcome outcome =
      AppendBatch(open.table, records.data(), 1200, [&](int32_t done, int32_t total) {
        EXPECT_EQ(total, 1200);
        asked.push_back(done);
        if (done == 500) {
          EXPECT_EQ(testing::TryLockElsewhere(path, kTableLockFirst, 1), 33)
              << "the table lock is held throughout";
          const std::string bytes = ReadWholeFile(path);
          EXPECT_EQ(Little32(bytes, 4), 2u) << "the header counts none of the new records yet";
          EXPECT_EQ(bytes.size(), size_t(kHeader + 502 * kRecord + 1));
        }
        return true;
      });
  EXPECT_EQ(outcome, BatchOutcome::kAppended);
  EXPECT_EQ(asked, (std::vector<int32_t>{0, 500, 1000}));
  EXPECT_EQ(open.table.flushPolicy, 1);
  EXPECT_EQ(open.table.recordCount, 1202);
  EXPECT_EQ(open.table.currentRecord, 1202);
  EXPECT_EQ(open.table.state, kDbfOpen);
  EXPECT_EQ(testing::TryLockElsewhere(path, kTableLockFirst, 1), 0) << "released";
  const std::string bytes = ReadWholeFile(path);
  EXPECT_EQ(Little32(bytes, 4), 1202u);
  EXPECT_EQ(bytes.size(), size_t(kHeader + 1202 * kRecord + 1));
  EXPECT_EQ(bytes.back(), '\x1A');
  const std::vector<std::string> names = NamesIn(path);
  ASSERT_EQ(names.size(), 1202u);
  EXPECT_EQ(names[1], "old 2");
  EXPECT_EQ(names[2], "new 1");
  EXPECT_EQ(names[1201], "new 1200");
}

// The table object after a batch that appended nothing: as before it.
void ExpectObjectAsBefore(const DbfFile& table, const DbfFile& before) {
  EXPECT_EQ(table.recordCount, before.recordCount);
  EXPECT_EQ(table.currentRecord, before.currentRecord);
  EXPECT_EQ(table.state, before.state);
  EXPECT_EQ(table.recordBuffer, before.recordBuffer);
  EXPECT_EQ(std::memcmp(table.headerImage, before.headerImage, 32), 0);
  EXPECT_FALSE(table.fileLocked);
  EXPECT_FALSE(table.rangeLocked);
}

TEST(DbfBatchAppend, ACancelPartWayPutsTheFileAndTheTableBackAsTheyWere) {
  TempFolder folder;
  const std::string path = MakeTable(folder, 2, /*piece=*/true);
  const std::string before = ReadWholeFile(path);
  OpenTable open(path);
  OpenTable reference(path);
  ASSERT_TRUE(open.table.ReadRecord(1));
  ASSERT_TRUE(reference.table.ReadRecord(1));
  const std::vector<uint8_t> records = NewRecords(1200);
  EXPECT_EQ(AppendBatch(open.table, records.data(), 1200,
                        [](int32_t done, int32_t) { return done < 1000; }),
            BatchOutcome::kCancelled);
  EXPECT_EQ(ReadWholeFile(path), before);
  ExpectObjectAsBefore(open.table, reference.table);
  EXPECT_EQ(testing::TryLockElsewhere(path, kTableLockFirst, 1), 0) << "released";
  // The same batch goes through afterwards, over the piece.
  EXPECT_EQ(AppendBatch(open.table, records.data(), 1200), BatchOutcome::kAppended);
  EXPECT_EQ(NamesIn(path).size(), 1202u);
}

TEST(DbfBatchAppend, AFullDiskPartWayLeavesTheFileByteForByteAsItWas) {
  TempFolder folder;
  const std::string path = MakeTable(folder, 3, /*piece=*/true);
  const std::string before = ReadWholeFile(path);
  // Room for 40 of the 100 records and part of the next, from the old end.
  const rlim_t limit = kHeader + 43 * kRecord + 5;
  const int64_t answer = platform::testing::UnderFileSizeLimit(limit, [&]() -> int64_t {
    ErrorRecorder recorder;
    testing::SteppingClock clock;
    OpenTable open(path);
    const std::vector<uint8_t> records = NewRecords(100);
    if (AppendBatch(open.table, records.data(), 100) != BatchOutcome::kFailed) return 2;
    if (ErrorRecorder::Reports().size() != 1 || ErrorRecorder::Reports()[0].code != 112) return 3;
    if (open.table.recordCount != 3) return 4;
    return 1;
  });
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(ReadWholeFile(path), before);
}

TEST(DbfBatchAppend, UnderAFileSizeLimitTheProgramTakesTheWriteErrorAndPutsTheFileBack) {
  TempFolder folder;
  const std::string path = MakeTable(folder, 3, /*piece=*/true);
  const std::string before = ReadWholeFile(path);
  const int outcome = testing::RunStoppableChild([&] {
    // As a program starts: the signal's default ends the process at the
    // write past the limit, before the batch could take anything back.
    signal(SIGXFSZ, SIG_DFL);
    EngineStart(EngineOptions());
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = kHeader + 20 * kRecord;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    ErrorRecorder recorder;
    testing::SteppingClock clock;
    OpenTable open(path);
    const std::vector<uint8_t> records = NewRecords(100);
    if (AppendBatch(open.table, records.data(), 100) != BatchOutcome::kFailed) return 3;
    return ErrorRecorder::Reports().size() == 1 && ErrorRecorder::Reports()[0].code == 112 ? 0 : 4;
  });
  EXPECT_EQ(outcome, 0) << "-1: ended by the file size signal";
  EXPECT_EQ(ReadWholeFile(path), before);
}

TEST(DbfBatchAppend, AHeaderThatDoesNotReachTheFileTakesTheWholeBatchBack) {
  TempFolder folder;
  const std::string path = MakeTable(folder, 2);
  const std::string before = ReadWholeFile(path);
  OpenTable open(path);
  const std::vector<uint8_t> records = NewRecords(10);
  {
    ErrorRecorder recorder;
    testing::SteppingClock clock;
    // The journal's write, one write per record, then the header's and its
    // retries in the window.
    platform::InjectFault(platform::FaultOp::kWrite, 12, 112, 4);
    EXPECT_EQ(AppendBatch(open.table, records.data(), 10), BatchOutcome::kFailed);
    platform::ClearFaults();
    ASSERT_EQ(ErrorRecorder::Reports().size(), 1u);
    EXPECT_EQ(ErrorRecorder::Reports()[0].code, 112);
  }
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_EQ(open.table.recordCount, 2);
  EXPECT_EQ(AppendBatch(open.table, records.data(), 10), BatchOutcome::kAppended);
  EXPECT_EQ(NamesIn(path).size(), 12u);
}

// A table subclass with an open index, as the table handler answers then.
class IndexedTable : public DbfFile {
 public:
  using DbfFile::DbfFile;
  bool IndexLockRange() override { return true; }
};

TEST(DbfBatchAppend, ATableHeldElsewhereOrWithAnOpenIndexIsRefusedWithNothingWritten) {
  TempFolder folder;
  const std::string path = MakeTable(folder, 2);
  const std::string before = ReadWholeFile(path);
  const std::vector<uint8_t> records = NewRecords(5);
  {
    testing::LockHolder other({"hold-lock", path, std::to_string(kTableLockFirst), "1"});
    ASSERT_EQ(other.answer(), "locked");
    ErrorRecorder recorder;
    testing::SteppingClock clock;
    OpenTable open(path);
    EXPECT_EQ(AppendBatch(open.table, records.data(), 5), BatchOutcome::kFailed);
    ASSERT_EQ(ErrorRecorder::Reports().size(), 1u);
    EXPECT_EQ(ErrorRecorder::Reports()[0].code, 33);
    EXPECT_EQ(ErrorRecorder::Reports()[0].subcode, 1112);
    EXPECT_GT(clock.readings(), 1) << "tried again in the retry window";
    EXPECT_EQ(open.table.recordCount, 2);
  }
  EXPECT_EQ(ReadWholeFile(path), before);
  {
    ErrorRecorder recorder;
    IndexedTable table(path, kShared);
    ASSERT_TRUE(table.Activate());
    EXPECT_EQ(AppendBatch(table, records.data(), 5), BatchOutcome::kFailed);
    EXPECT_EQ(table.lastError, 87);
    EXPECT_EQ(ErrorRecorder::Reports().size(), 1u);
  }
  EXPECT_EQ(ReadWholeFile(path), before);
}

}  // namespace
}  // namespace vestrel
