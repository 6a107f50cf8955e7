// Appends on a full disk: under a file size limit (RLIMIT_FSIZE, in a child
// process) that lets the new record in not at all, in part, or without its
// end mark, and with the fault switch failing the header write after the
// record. A failed append leaves the file byte for byte as it was; an append
// reported as done is in the file, whole, and counted; the table goes on
// taking records and memos once there is room again.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/dbf/dbf_batch_append.h"
#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "engine/services/error_recorder_test.h"
#include "engine/services/stepping_clock_test.h"
#include "platform/fault_injection.h"
#include "platform/file_io.h"
#include "platform/file_size_limit_test.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::UnderFileSizeLimit;

constexpr uint8_t kShared = platform::kAccessReadWrite | platform::kShareDenyNone;

uint32_t Little32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

// The two tables: records of 13 bytes without memos, and records of 1011
// bytes with a memo field, long enough that the table file and not the memo
// file meets the limit.
struct Layout {
  const char* what;
  bool memo;
  int32_t recordLength;
};
constexpr Layout kLayouts[] = {{"short records", false, 13}, {"memo records", true, 1011}};

void MakeTable(const std::string& path, const Layout& layout) {
  DbfCreator creator(path);
  if (!layout.memo) {
    creator.AddField("name", 'C', 12, 0);
    return;
  }
  creator.AddField("name", 'C', 250, 0);
  for (const char* name : {"a", "b", "c"}) creator.AddField(name, 'C', 250, 0);
  creator.AddField("notes", 'M', 10, 0);
}

std::string MemoOf(int i) { return "memo of record " + std::to_string(i); }

// Fills record i (and writes its memo); answers whether everything the
// append needs before the record itself went well.
bool Prepare(DbfFile& table, const Layout& layout, int i) {
  std::memset(table.recordBuffer.data() + 1, ' ', table.recordBuffer.size() - 2);
  const std::string name = "r" + std::to_string(i);
  std::memcpy(table.recordBuffer.data() + 1, name.data(), name.size());
  if (!layout.memo) return true;
  table.PutFieldText(5, "");
  const std::string memo = MemoOf(i);
  return table.WriteMemoData(5, memo.data(), static_cast<int32_t>(memo.size())) > 0;
}

// The file holds exactly `count` whole records, counted in the header, and
// its end mark; each record and memo reads back.
void ExpectWholeTable(const std::string& path, const Layout& layout, int count) {
  const std::string bytes = ReadWholeFile(path);
  DbfFile table(path, kShared);
  ASSERT_EQ(table.kindTag, kKindDbfFile);
  ASSERT_TRUE(table.Activate());
  EXPECT_EQ(bytes.size(), size_t(table.headerLength + count * layout.recordLength + 1));
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_EQ(Little32(bytes, 4), uint32_t(count));
  ASSERT_EQ(table.recordCount, count);
  for (int i = 1; i <= count; ++i) {
    ASSERT_TRUE(table.ReadRecord(i)) << i;
    const std::string name = "r" + std::to_string(i) + " ";
    EXPECT_EQ(table.GetFieldText(1).substr(0, name.size()), name) << i;
    if (layout.memo) {
      std::vector<char> memo(100);
      int32_t size = static_cast<int32_t>(memo.size());
      ASSERT_TRUE(table.ReadMemoData(5, memo.data(), &size)) << i;
      EXPECT_EQ(std::string(memo.data(), static_cast<size_t>(size)), MemoOf(i)) << i;
    }
  }
}

TEST(DbfFullDisk, AnAppendTheDiskDoesNotTakeLeavesTheFileAsItWas) {
  // Room past the old end for: nothing, two bytes, the record without its
  // end mark, and everything (the append then goes through).
  struct Room {
    const char* what;
    int32_t bytes;  // -1: the record length, -2: the record length + 1
  };
  const Room rooms[] = {{"no room", 0}, {"two bytes", 2}, {"no end mark", -1}, {"room", -2}};
  constexpr int kBefore = 3;
  for (const Layout& layout : kLayouts) {
    for (const Room& room : rooms) {
      SCOPED_TRACE(std::string(layout.what) + ", " + room.what);
      TempFolder dir;
      const std::string path = dir.Path("full.dbf");
      MakeTable(path, layout);
      {
        DbfFile table(path, kShared);
        ASSERT_TRUE(table.Activate());
        for (int i = 1; i <= kBefore; ++i) {
          ASSERT_TRUE(Prepare(table, layout, i));
          ASSERT_TRUE(table.AppendRecord());
        }
      }
      const std::string before = ReadWholeFile(path);
      const int32_t extra = room.bytes == -1   ? layout.recordLength
                            : room.bytes == -2 ? layout.recordLength + 1
                                               : room.bytes;
      // The new record starts on the old end mark.
      const rlim_t limit = before.size() - 1 + static_cast<size_t>(extra);
      const bool fits = room.bytes == -2;

      const int64_t appended = UnderFileSizeLimit(limit, [&]() -> int64_t {
        ErrorRecorder recorder;
        testing::SteppingClock clock;
        DbfFile table(path, kShared);
        if (!table.Activate() || !Prepare(table, layout, kBefore + 1)) return -2;
        const bool ok = table.AppendRecord();
        // A failure is reported once, as a full disk.
        if (!ok && (ErrorRecorder::Reports().empty() || ErrorRecorder::Reports()[0].code != 112)) {
          return -3;
        }
        if (ok != (table.recordCount == kBefore + 1)) return -4;
        return ok ? 1 : 0;
      });
      ASSERT_EQ(appended, fits ? 1 : 0);
      if (!fits) {
        EXPECT_EQ(ReadWholeFile(path), before);
      }
      ExpectWholeTable(path, layout, kBefore + static_cast<int>(appended));

      // With room again the table takes records and memos.
      {
        DbfFile table(path, kShared);
        ASSERT_TRUE(table.Activate());
        const int next = kBefore + static_cast<int>(appended) + 1;
        ASSERT_TRUE(Prepare(table, layout, next));
        ASSERT_TRUE(table.AppendRecord());
      }
      ExpectWholeTable(path, layout, kBefore + static_cast<int>(appended) + 1);
    }
  }
}

// A program killed in the middle of an append can leave a piece of a record
// past the last whole one, where the next append goes. A failed append puts
// that piece back as it was.
TEST(DbfFullDisk, AFailedAppendPutsBackAPieceOfARecordPastTheEnd) {
  const Layout& layout = kLayouts[0];
  TempFolder dir;
  const std::string path = dir.Path("piece.dbf");
  MakeTable(path, layout);
  {
    DbfFile table(path, kShared);
    ASSERT_TRUE(table.Activate());
    ASSERT_TRUE(Prepare(table, layout, 1));
    ASSERT_TRUE(table.AppendRecord());
  }
  std::string bytes = ReadWholeFile(path);
  bytes.back() = ' ';  // the end mark overwritten by the piece
  bytes += "r9xx";
  platform::testing::WriteWholeFile(path, bytes);
  const int64_t appended = UnderFileSizeLimit(bytes.size() + 2, [&]() -> int64_t {
    ErrorRecorder recorder;
    testing::SteppingClock clock;
    DbfFile table(path, kShared);
    if (!table.Activate() || table.recordCount != 1 || !Prepare(table, layout, 2)) return -2;
    return table.AppendRecord() ? 1 : 0;
  });
  EXPECT_EQ(appended, 0);
  EXPECT_EQ(ReadWholeFile(path), bytes);
}

// The record reached the file but the header did not: the append is taken
// back, since a caller told of a failure appends again, which would give
// the record twice.
TEST(DbfFullDisk, AnAppendWhoseHeaderWriteFailsIsTakenBack) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.what);
    TempFolder dir;
    const std::string path = dir.Path("header.dbf");
    MakeTable(path, layout);
    DbfFile table(path, kShared);
    ASSERT_TRUE(table.Activate());
    ASSERT_TRUE(Prepare(table, layout, 1));
    ASSERT_TRUE(table.AppendRecord());
    ASSERT_TRUE(Prepare(table, layout, 2));
    const std::string before = ReadWholeFile(path);
    {
      ErrorRecorder recorder;
      testing::SteppingClock clock;
      // The first write is the record's; the second and the three retries
      // of the stepping clock's window are the header's. The write that
      // puts the end mark back finds the disk working again.
      platform::InjectFault(platform::FaultOp::kWrite, 2, 112, 4);
      EXPECT_FALSE(table.AppendRecord());
      platform::ClearFaults();
      ASSERT_EQ(ErrorRecorder::Reports().size(), 1u);
      EXPECT_EQ(ErrorRecorder::Reports()[0].code, 112);
    }
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_EQ(table.recordCount, 1);
    EXPECT_EQ(table.currentRecord, 1);
    EXPECT_FALSE(table.rangeLocked);
    EXPECT_EQ(table.headerLockDepth, 0);
    ASSERT_TRUE(table.AppendRecord());
    ASSERT_TRUE(table.Close());
    ExpectWholeTable(path, layout, 2);
  }
}

// A batch taken back under an outer table lock cuts the file back; an
// append under that lock afterwards that the disk takes only in part still
// puts the file back byte for byte.
TEST(DbfFullDisk, AnAppendAfterABatchTakenBackUnderTheSameLockLeavesTheFileAsItWas) {
  const Layout& layout = kLayouts[0];
  TempFolder dir;
  const std::string path = dir.Path("batch.dbf");
  MakeTable(path, layout);
  {
    DbfFile table(path, kShared);
    ASSERT_TRUE(table.Activate());
    ASSERT_TRUE(Prepare(table, layout, 1));
    ASSERT_TRUE(table.AppendRecord());
  }
  const std::string before = ReadWholeFile(path);
  const int64_t answer = UnderFileSizeLimit(1 << 30, [&]() -> int64_t {
    ErrorRecorder recorder;
    testing::SteppingClock clock;
    DbfFile table(path, kShared);
    if (!table.Activate() || !table.LockTable()) return -2;
    const std::vector<uint8_t> records(2 * (layout.recordLength - 1), 'x');
    const auto cancelAfterOne = [](int32_t done, int32_t) { return done < 1; };
    if (AppendBatch(table, records.data(), 2, cancelAfterOne, 1) != BatchOutcome::kCancelled)
      return -3;
    if (ReadWholeFile(path) != before) return -4;
    // Room for two bytes of the record, which starts on the end mark.
    platform::testing::FileSizeLimit limit(before.size() + 1);
    if (!Prepare(table, layout, 2)) return -5;
    return table.AppendRecord() ? 1 : 0;
  });
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(ReadWholeFile(path), before);
}

// AppendRaw takes a record back in the same way.
TEST(DbfFullDisk, ARawAppendTheDiskDoesNotTakeLeavesNoPieceOfIt) {
  const Layout& layout = kLayouts[0];
  TempFolder dir;
  const std::string path = dir.Path("raw.dbf");
  MakeTable(path, layout);
  {
    DbfFile table(path, kShared);
    ASSERT_TRUE(table.Activate());
    ASSERT_TRUE(Prepare(table, layout, 1));
    ASSERT_TRUE(table.AppendRecord());
  }
  const std::string before = ReadWholeFile(path);
  const int64_t appended = UnderFileSizeLimit(before.size() + 1, [&]() -> int64_t {
    ErrorRecorder recorder;
    testing::SteppingClock clock;
    DbfFile table(path, kShared);
    if (!table.Activate() || !Prepare(table, layout, 2)) return -2;
    return table.AppendRaw() ? 1 : 0;
  });
  EXPECT_EQ(appended, 0);
  EXPECT_EQ(ReadWholeFile(path), before);
}

}  // namespace
}  // namespace vestrel
