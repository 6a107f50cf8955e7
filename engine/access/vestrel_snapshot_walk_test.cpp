// Snapshot walks of the dataset component: the table read in blocks through
// the read-ahead buffer with every record as the file holds it (deleted ones
// hidden, across block ends), one read per record again once the walk is
// over, and a block read that fails.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/access/vestrel_dataset_fixture_test.h"
#include "engine/services/stepping_clock_test.h"
#include "platform/fault_injection.h"

namespace vestrel {
namespace {

using platform::FaultCalls;
using platform::FaultOp;
using platform::testing::TempFolder;
using testing::DataSetOn;
using testing::ErrorOf;
using testing::kShared;
using testing::MakeNames;
using testing::Walk;

template <typename Call>
uint64_t ReadsOf(Call&& call) {
  const uint64_t before = FaultCalls(FaultOp::kRead);
  call();
  return FaultCalls(FaultOp::kRead) - before;
}

// 5,000 records of 11 bytes (55,000 bytes, so blocks end inside records'
// reach), every 7th deleted.
struct Table {
  explicit Table(const TempFolder& folder) {
    std::vector<std::string> names;
    std::set<int32_t> deleted;
    for (int32_t i = 1; i <= kRecords; ++i) {
      names.push_back("N" + std::to_string(i));
      if (i % 7 == 0) {
        deleted.insert(i);
      } else {
        visible.push_back(names.back());
      }
    }
    path = MakeNames(folder, names, deleted);
  }
  static constexpr int32_t kRecords = 5000;
  static constexpr int32_t kRecordBytes = kRecords * 11;
  std::string path;
  std::vector<std::string> visible;
};

TEST(VestrelSnapshotWalk, ReadsInBlocksThenOneReadPerRecordOnceOver) {
  TempFolder folder;
  const Table table(folder);
  DataSetOn on(folder, "t.dbf");
  std::vector<std::string> walked;
  uint64_t reads = 0;
  {
    const dataset::TSnapshotWalk walk(on.set);
    on.set.Open();  // opened during the walk: it reads ahead from the start
    reads = ReadsOf([&] { walked = Walk(on.set); });
  }
  EXPECT_EQ(walked, table.visible);
  // The records' blocks, and a few reads of the header and the end.
  EXPECT_LE(reads, static_cast<uint64_t>(Table::kRecordBytes / kReadAheadMaximum + 4));
  EXPECT_FALSE(on.set.Table()->ReadAheadOn);

  // Over, the walk reads every record from the file: another program's
  // write is seen at once.
  {
    DbfFile other(table.path, kShared);
    ASSERT_TRUE(other.Activate());
    ASSERT_TRUE(other.GoToRecord(1));
    other.PutString(1, "Changed");
    ASSERT_TRUE(other.WriteRecord(1));
  }
  reads = ReadsOf([&] { walked = Walk(on.set); });
  EXPECT_GE(reads, table.visible.size());
  ASSERT_FALSE(walked.empty());
  EXPECT_EQ(walked[0], "Changed");
}

TEST(VestrelSnapshotWalk, ABlockReadThatFailsRaisesAndEndsReadingAhead) {
  TempFolder folder;
  const Table table(folder);
  DataSetOn on(folder, "t.dbf");
  on.set.Open();
  std::string error;
  {
    const dataset::TSnapshotWalk walk(on.set);
    on.set.First();
    const testing::SteppingClock clock;                // the retries end at once
    platform::InjectFault(FaultOp::kRead, 1, 30, -1);  // the next block
    error = ErrorOf([&] {
      while (!on.set.Eof()) on.set.Next();
    });
    platform::ClearFaults();
  }
  EXPECT_EQ(error.rfind("Vestrel Error 30, ", 0), 0u) << error;
  EXPECT_FALSE(on.set.Table()->ReadAheadOn);
  EXPECT_EQ(Walk(on.set), table.visible);
}

// An edit or a delete during a snapshot walk (a handler of the walk's
// events may make one) reads its record from the file under the lock, not
// from the walk's block: another program's write since the block was read is
// neither hidden nor written over.
TEST(VestrelSnapshotWalk, AnEditOrDeleteDuringTheWalkReadsItsRecordFromTheFile) {
  for (const bool edit : {true, false}) {
    SCOPED_TRACE(edit ? "edit" : "delete");
    TempFolder folder;
    const Table table(folder);
    DataSetOn on(folder, "t.dbf");
    on.set.Open();
    const dataset::TSnapshotWalk walk(on.set);
    on.set.First();  // record 1, from the walk's first block
    {
      DbfFile other(table.path, kShared);
      ASSERT_TRUE(other.Activate());
      ASSERT_TRUE(other.GoToRecord(1));
      other.PutString(1, "Changed");
      ASSERT_TRUE(other.WriteRecord(1));
    }
    if (edit) {
      on.set.Edit();
      EXPECT_EQ(on.set.Fields()[0].AsString(), "Changed");
      on.set.Cancel();
    } else {
      on.set.Delete();
    }
    DbfFile file(table.path, kShared);
    ASSERT_TRUE(file.Activate());
    ASSERT_TRUE(file.GoToRecord(1));
    EXPECT_EQ(file.GetString(1), "Changed");
    EXPECT_EQ(file.IsDeleted(), !edit);
  }
}

}  // namespace
}  // namespace vestrel
