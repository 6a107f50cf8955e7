#include "tools/read_ahead_table.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/dbf/dbf_creator.h"
#include "platform/temp_folder_test.h"

namespace wareloom {
namespace {

constexpr uint8_t kSharedRead = 0x40;
constexpr uint8_t kSharedReadWrite = 0x42;

// A table of `records` records of 101 bytes, each holding its own number,
// so that a record served from the wrong place of a window shows.
std::string MakeTable(const std::string& folder, int records) {
  const std::string path = folder + "/big.dbf";
  {
    vestrel::DbfCreator creator(path);
    creator.AddField("TEXT", 'C', 100, 0);
    creator.CreateTable();
  }
  vestrel::DbfFile table(path, kSharedReadWrite);
  EXPECT_TRUE(table.Activate());
  for (int n = 1; n <= records; ++n) {
    table.BlankRecord();
    table.PutFieldText(1, "record " + std::to_string(n));
    EXPECT_TRUE(table.AppendRecord());
  }
  return path;
}

TEST(ReadAheadTable, ServesEveryRecordAsTheFileHoldsItAcrossWindowsAndTheEnd) {
  platform::testing::TempFolder temp;
  const std::string folder = temp.path();
  // About 3.5 windows of 256 KiB: the last one ends short at the end of file.
  const int records = 9000;
  const std::string path = MakeTable(folder, records);

  vestrel::DbfFile plain(path, kSharedRead);
  ReadAheadTable ahead(path, kSharedRead);
  ASSERT_TRUE(plain.Activate());
  ASSERT_TRUE(ahead.Activate());
  ASSERT_EQ(ahead.recordCount, records);
  int n = 1;
  for (; ahead.ReadRecord(n); ++n) {
    ASSERT_TRUE(plain.ReadRecord(n));
    ASSERT_EQ(ahead.recordBuffer, plain.recordBuffer) << "record " << n;
    ASSERT_EQ(ahead.position, plain.position);
  }
  EXPECT_EQ(n, records + 1);
  EXPECT_TRUE(ahead.EndFlag);
  // Backwards and random reads are served as well.
  for (int m : {records, 1, 4500, 2}) {
    ASSERT_TRUE(ahead.ReadRecord(m));
    ASSERT_TRUE(plain.ReadRecord(m));
    EXPECT_EQ(ahead.recordBuffer, plain.recordBuffer) << "record " << m;
  }
  plain.Close();
  ahead.Close();
}

}  // namespace
}  // namespace wareloom
