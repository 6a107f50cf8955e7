// The table handler: navigation over hidden and rejected records, SkipRecords,
// the read-ahead buffer and its patching on writes, the index list with no
// index and with a test index whose file another program holds, the owner
// hooks of DatasetTable, and records another program appends.
#include "engine/access/dbf_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/memo_file.h"
#include "engine/services/error_codes.h"
#include "engine/services/error_recorder_test.h"
#include "engine/services/lock_holder_test.h"
#include "platform/fault_injection.h"
#include "platform/file_io.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;

// Deny-none sharing lets a second handle or another process open the same table while a test holds
// it, which several tests below do.
constexpr uint8_t kShared = platform::kAccessReadWrite | platform::kShareDenyNone;
// With the deletion mark in front, a record of this width takes 11 bytes; the buffer sizes
// expected below follow from that.
constexpr int32_t kWidth = 10;

std::string Padded(const std::string& text) {
  // Callers copy exactly kWidth bytes from the result, so a short name must be filled with blanks;
  // a longer one is cut.
  std::string out = text;
  out.resize(kWidth, ' ');
  return out;
}

// A table of one character field NAME (width 10) holding `names` in order;
// the records whose numbers are in `deleted` carry the deletion mark.
std::string MakeTable(const TempFolder& folder, const std::vector<std::string>& names,
                      const std::set<int32_t>& deleted = {}) {
  const std::string path = folder.path() + "/t.dbf";
  {
    // The inner block ends the creator's life before the same path is opened as a table.
    DbfCreator creator(path);
    creator.AddField("NAME", 'C', kWidth, 0);
  }
  // A plain DbfFile builds the data, so the fixture does not lean on the DbfTable overrides being
  // tested. It is destroyed on return, before the caller opens the path.
  DbfFile table(path, kShared);
  EXPECT_TRUE(table.Activate());
  for (const std::string& name : names) {
    // Byte 0 of a record is its deletion mark, so the field starts at byte 1.
    std::memcpy(table.recordBuffer.data() + 1, Padded(name).data(), kWidth);
    EXPECT_TRUE(table.AppendRecord());
  }
  // Marks are set after all appends, when each number in `deleted` already names a record of the
  // table.
  for (int32_t n : deleted) {
    EXPECT_TRUE(table.GoToRecord(n));
    EXPECT_TRUE(table.DeleteRecord());
  }
  return path;
}

std::string Name(const DbfFile& table) {
  std::string text(reinterpret_cast<const char*>(table.recordBuffer.data()) + 1, kWidth);
  // For an all-blank field the search gives npos, and npos + 1 wraps to 0, so the name comes out
  // empty.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

bool BufferIsBlank(const DbfFile& table) {
  // The deletion mark at byte 0 is checked too; the buffer's byte beyond recordLength is not.
  for (int32_t i = 0; i < table.recordLength; ++i) {
    if (table.recordBuffer[static_cast<size_t>(i)] != ' ') return false;
  }
  return true;
}

// A table handler whose acceptance hook rejects the names in `rejected` and
// counts what it was asked about.
class FilteredTable : public DbfTable {
 public:
  FilteredTable(const std::string& name, std::set<std::string> rejected)
      : DbfTable(name, kShared), rejected_(std::move(rejected)) {}
  bool AcceptRecord() override {
    // The name comes from the record buffer, so the order of `asked` shows which records had been
    // read when the hook was called.
    asked.push_back(Name(*this));
    return rejected_.count(Name(*this)) == 0;
  }
  std::vector<std::string> asked;

 private:
  std::set<std::string> rejected_;
};

TEST(DbfTable, OpensWithItsTagAndInitialValues) {
  TempFolder folder;
  DbfTable table(MakeTable(folder, {"A"}), kShared);
  EXPECT_EQ(table.kindTag, kKindDbfTable);
  EXPECT_EQ(table.ReadAheadStart, -1);
  EXPECT_FALSE(table.ReadAheadOn);
  EXPECT_EQ(table.ReadAheadSize, 0);
  EXPECT_EQ(table.MasterIndex, nullptr);
  EXPECT_EQ(table.SearchOptions, 0);
  // Slot 1 is empty after opening, which is what this answer depends on.
  EXPECT_FALSE(table.IndexLockRange());
}

TEST(DbfTable, FailedOpenKeepsTheFileLevelTag) {
  TempFolder folder;
  ErrorRecorder recorder;
  DbfTable table(folder.path() + "/missing.dbf", kShared);
  EXPECT_EQ(table.kindTag, kKindDiskFile) << "the table level runs only after a good open";
  // A fatal assertion, because the lines after it index the first report.
  ASSERT_EQ(ErrorRecorder::Reports().size(), 1u);
  EXPECT_EQ(ErrorRecorder::Reports()[0].code, kErrFileNotFound);
  EXPECT_EQ(ErrorRecorder::Reports()[0].subcode, kSubOpenTable);
}

TEST(DbfTable, EveryRequestOnAnEmptyTableFailsWithBothFlags) {
  TempFolder folder;
  DbfTable table(MakeTable(folder, {}), kShared);
  ASSERT_TRUE(table.Activate());
  // Covers the navigation codes, a record number just past the empty table, and 0; each must fail
  // in the same way.
  for (int32_t request : {NextRecord, PriorRecord, TopRecord, BottomRecord, SameRecord, 1, 0}) {
    SCOPED_TRACE(request);
    EXPECT_FALSE(table.GoToRecord(request));
    EXPECT_TRUE(table.EndFlag);
    EXPECT_TRUE(table.BeginFlag);
    EXPECT_FALSE(table.Positioned);
  }
}

// Moves over a table of records R1..R6 from a starting record.
struct MoveCase {
  const char* what;
  // Record numbers that get the deletion mark before the move.
  std::set<int32_t> deleted;
  bool showDeleted;
  int32_t start;  // 0: no record read yet
  int32_t request;
  // What GoToRecord must answer; the record number and both flags are checked even when this is
  // false.
  bool result;
  int32_t record;  // current record number afterwards
  bool endFlag;
  bool beginFlag;
};

TEST(DbfTable, NavigationPassesOverHiddenRecordsOnlyOnRelativeMoves) {
  // A failed move does not return to its start: from 5 with 6 deleted, NextRecord reads 6, finds
  // it hidden and has nowhere further to go, so 6 stays current with EndFlag set. SameRecord
  // counts as a forward move when its record is hidden: on deleted record 3 it goes on to 4.
  const MoveCase cases[] = {
      {"top over three deleted", {1, 2, 3}, false, 0, TopRecord, true, 4, false, false},
      {"top shows deleted when asked", {1, 2, 3}, true, 0, TopRecord, true, 1, false, false},
      {"next over deleted", {3, 4}, false, 2, NextRecord, true, 5, false, false},
      {"prior over deleted", {3, 4}, false, 5, PriorRecord, true, 2, false, false},
      {"bottom over deleted", {5, 6}, false, 0, BottomRecord, true, 4, false, false},
      {"same on a deleted record goes on", {3}, false, 3, SameRecord, true, 4, false, false},
      {"next past the last visible", {6}, false, 5, NextRecord, false, 6, true, false},
      {"prior before the first visible", {1}, false, 2, PriorRecord, false, 1, false, true},
      {"prior on record 1", {}, false, 1, PriorRecord, false, 1, false, true},
      {"all deleted", {1, 2, 3, 4, 5, 6}, false, 0, TopRecord, false, 6, true, false},
      {"direct read of a deleted record", {3}, false, 1, 3, true, 3, false, false},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    DbfTable table(MakeTable(folder, {"R1", "R2", "R3", "R4", "R5", "R6"}, c.deleted), kShared);
    ASSERT_TRUE(table.Activate());
    table.ShowDeleted = c.showDeleted;
    // A start of 0 leaves the table freshly activated, so the request under test is its first
    // move. The other starts are direct reads, which is how a case can begin on a deleted record.
    if (c.start > 0) {
      ASSERT_TRUE(table.GoToRecord(c.start));
    }
    EXPECT_EQ(table.GoToRecord(c.request), c.result);
    EXPECT_EQ(table.currentRecord, c.record);
    EXPECT_EQ(table.EndFlag, c.endFlag);
    EXPECT_EQ(table.BeginFlag, c.beginFlag);
    // Positioned must hold exactly when the move succeeded and neither flag is set.
    EXPECT_EQ(table.Positioned, c.result && !c.endFlag && !c.beginFlag);
    if (c.result) {
      EXPECT_EQ(Name(table), "R" + std::to_string(c.record));
    }
  }
}

TEST(DbfTable, RequestsOutsideTheTableLeaveABlankBuffer) {
  TempFolder folder;
  DbfTable table(MakeTable(folder, {"A", "B", "C"}), kShared);
  ASSERT_TRUE(table.Activate());
  // Reports are gathered here because request 9 makes one, while 0 and 4 must stay silent.
  ErrorRecorder recorder;
  struct {
    int32_t request;
    bool reported;  // more than one past the end is an error of its own
  } cases[] = {{0, false}, {4, false}, {9, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    ErrorRecorder::Reports().clear();
    // Each case starts from record 2 with its data in the buffer, so a blank buffer afterwards is
    // the failed request's work, and a current number of 2 shows that the position was kept.
    ASSERT_TRUE(table.GoToRecord(2));
    EXPECT_FALSE(table.GoToRecord(c.request));
    EXPECT_TRUE(BufferIsBlank(table));
    EXPECT_EQ(table.currentRecord, 2);
    EXPECT_EQ(ErrorRecorder::Reports().size(), c.reported ? 1u : 0u);
    // With three records, 4 is the place just after the end and fails without a report; 9 lies
    // beyond that and is reported.
    if (c.reported) {
      EXPECT_EQ(ErrorRecorder::Reports()[0].subcode, kSubGoToRecord);
    }
  }
}

TEST(DbfTable, AcceptanceHookRejectsRecordsOfRelativeMovesOnly) {
  // Both settings are run because a move served from the read-ahead buffer takes a different path
  // and must still ask the hook.
  for (bool readAhead : {false, true}) {
    SCOPED_TRACE(readAhead);
    TempFolder folder;
    // B is deleted and A, C and E are rejected, so D is the one record a relative move can end on.
    FilteredTable table(MakeTable(folder, {"A", "B", "C", "D", "E"}, {2}), {"A", "C", "E"});
    ASSERT_TRUE(table.Activate());
    table.ShowDeleted = false;
    table.SetReadAhead(readAhead);

    EXPECT_TRUE(table.GoToRecord(TopRecord));
    EXPECT_EQ(Name(table), "D");
    EXPECT_EQ(table.asked, (std::vector<std::string>{"A", "C", "D"}))
        << "the hidden deleted record B is not offered to the hook";

    table.asked.clear();
    EXPECT_FALSE(table.GoToRecord(NextRecord)) << "E is rejected and is the last";
    EXPECT_TRUE(table.EndFlag);

    table.asked.clear();
    // Record 3 is now current although the hook rejects it; the PriorRecord below starts from
    // there and meets 2 and 1.
    EXPECT_TRUE(table.GoToRecord(3)) << "a direct read takes a rejected record";
    EXPECT_EQ(Name(table), "C");
    EXPECT_TRUE(table.asked.empty());

    // The move runs out at the front of the table, so BeginFlag is set and not EndFlag.
    EXPECT_FALSE(table.GoToRecord(PriorRecord)) << "B hidden, A rejected";
    EXPECT_TRUE(table.BeginFlag);
  }
}

// Ten records with 5 and 6 deleted. With deleted records shown, the target is plain arithmetic: 3
// + 7 = 10 sets no flag, while 3 + 1000 is held at 10 with EndFlag. With them hidden, the count
// runs over visible records: two from 4 are 7 and 8, and five from 8 stop at 10.
TEST(DbfTable, SkipRecords) {
  struct Case {
    const char* what;
    bool showDeleted;
    int32_t start;
    int32_t n;
    int32_t record;
    bool endFlag;
    bool beginFlag;
  } cases[] = {
      {"zero reads again", true, 4, 0, 4, false, false},
      {"shown: direct target", true, 2, 3, 5, false, false},
      {"shown: far past the end", true, 3, 1000, 10, true, false},
      {"shown: far before the start", true, 3, -1000, 1, false, true},
      {"shown: exactly the last", true, 3, 7, 10, false, false},
      {"hidden: over deleted 5 and 6", false, 4, 2, 8, false, false},
      {"hidden: backwards over them", false, 8, -2, 4, false, false},
      {"hidden: stops at the end", false, 8, 5, 10, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    std::vector<std::string> names;
    for (int i = 1; i <= 10; ++i) names.push_back("R" + std::to_string(i));
    DbfTable table(MakeTable(folder, names, {5, 6}), kShared);
    ASSERT_TRUE(table.Activate());
    table.ShowDeleted = c.showDeleted;
    // Start records are read directly, which also clears what earlier moves left in the flags.
    ASSERT_TRUE(table.GoToRecord(c.start));
    table.SkipRecords(c.n);
    EXPECT_EQ(table.currentRecord, c.record);
    EXPECT_EQ(table.EndFlag, c.endFlag);
    EXPECT_EQ(table.BeginFlag, c.beginFlag);
  }
}

TEST(DbfTable, WritesSetTheEndFlagsByRecordNumber) {
  TempFolder folder;
  DbfTable table(MakeTable(folder, {}), kShared);
  ASSERT_TRUE(table.Activate());
  std::memcpy(table.recordBuffer.data() + 1, Padded("ONE").data(), kWidth);
  ASSERT_TRUE(table.AppendRecord());
  // An append is notified with record number 0. That sets EndFlag but not BeginFlag, even though
  // the new record is number 1.
  EXPECT_TRUE(table.EndFlag);
  EXPECT_FALSE(table.BeginFlag);
  ASSERT_TRUE(table.WriteRecord(1));
  EXPECT_TRUE(table.EndFlag) << "record 1 is also the last";
  EXPECT_TRUE(table.BeginFlag);
}

TEST(DbfTable, ReadAheadSizeIsWholeRecordsUpToTheMaximum) {
  // Record length is the width plus one. For width 9 that is 10 bytes, and 65536 rounded down to
  // whole records is 65530; for 10 it is 11 * 5957 = 65527; for 254 it is 255 * 257 = 65535.
  struct {
    int32_t width;
    int32_t size;
  } cases[] = {{9, 65530}, {10, 65527}, {254, 65535}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    TempFolder folder;
    const std::string path = folder.path() + "/w.dbf";
    {
      DbfCreator creator(path);
      creator.AddField("F", 'C', c.width, 0);
    }
    DbfTable table(path, kShared);
    ASSERT_TRUE(table.Activate());
    table.SetReadAhead(true);
    EXPECT_EQ(table.ReadAheadSize, c.size);
    EXPECT_EQ(table.ReadAheadSize % table.recordLength, 0);
    EXPECT_EQ(table.ReadAheadBuffer.size(), static_cast<size_t>(c.size));
    // Switching off must release the memory as well as reset the size.
    table.SetReadAhead(false);
    EXPECT_EQ(table.ReadAheadSize, 0);
    EXPECT_TRUE(table.ReadAheadBuffer.empty());
  }
}

TEST(DbfTable, ReadAheadScanReadsTheSameRecordsWithFewFileReads) {
  TempFolder folder;
  std::vector<std::string> names;
  for (int i = 1; i <= 7000; ++i) names.push_back("N" + std::to_string(i));
  DbfTable table(MakeTable(folder, names, {1, 3000, 7000}), kShared);
  ASSERT_TRUE(table.Activate());
  // Deleted records must be hidden here, as the expected count and positions leave out 1, 3000 and
  // 7000.
  table.ShowDeleted = false;
  table.SetReadAhead(true);
  // Taken after activation, so header reads made while opening are not charged to the scan.
  const int32_t readsBefore = table.readCount;
  std::vector<std::string> seen;
  for (bool ok = table.GoToRecord(TopRecord); ok; ok = table.GoToRecord(NextRecord)) {
    seen.push_back(Name(table));
  }
  EXPECT_TRUE(table.EndFlag);
  // Three of the 7000 records are deleted. N2 is at index 0, so index 2997 holds N2999; the
  // deleted 3000 is passed over and index 2998 holds N3001.
  ASSERT_EQ(seen.size(), 6997u);
  EXPECT_EQ(seen.front(), "N2");
  EXPECT_EQ(seen[2997], "N2999");
  EXPECT_EQ(seen[2998], "N3001");
  EXPECT_EQ(seen.back(), "N6999");
  // 7000 records of 11 bytes fill three buffers of 2978 records.
  EXPECT_LE(table.readCount - readsBefore, 6);
}

TEST(DbfTable, WritesThroughTheTablePatchTheReadAheadBuffer) {
  TempFolder folder;
  DbfTable table(MakeTable(folder, {"A", "B", "C", "D"}), kShared);
  ASSERT_TRUE(table.Activate());
  table.SetReadAhead(true);
  // This first move fills the buffer with the whole small table, so the write of record 2 below
  // hits bytes the buffer already holds.
  ASSERT_TRUE(table.GoToRecord(TopRecord));
  ASSERT_TRUE(table.GoToRecord(2));
  std::memcpy(table.recordBuffer.data() + 1, Padded("B2").data(), kWidth);
  ASSERT_TRUE(table.WriteRecord(2));

  // A write that fails leaves the buffer as the file is.
  ASSERT_TRUE(table.GoToRecord(3));
  // Changes the record buffer alone; whether "C2" may show up later depends on the write below,
  // which fails.
  std::memcpy(table.recordBuffer.data() + 1, Padded("C2").data(), kWidth);
  {
    // Takes the report of the failed write, so it does not reach the engine's usual error routine.
    ErrorRecorder recorder;
    platform::InjectFault(platform::FaultOp::kWrite, 1, 112, -1);
    EXPECT_FALSE(table.WriteRecord(3));
    // The fault has to be gone before the append that follows, which must succeed.
    platform::ClearFaults();
  }

  // An append lies beyond the buffer and is read from the file.
  std::memcpy(table.recordBuffer.data() + 1, Padded("E").data(), kWidth);
  ASSERT_TRUE(table.AppendRecord());

  const int32_t readsBefore = table.readCount;
  std::vector<std::string> seen;
  for (bool ok = table.GoToRecord(TopRecord); ok; ok = table.GoToRecord(NextRecord)) {
    seen.push_back(Name(table));
  }
  // B2 shows that a successful write reached the read-ahead buffer. C in place of C2 shows that a
  // failed one did not, since the copy is made only after the file has taken the bytes.
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B2", "C", "D", "E"}));
  EXPECT_LE(table.readCount - readsBefore, 2) << "served from the buffer, refilled once for E";

  // A second handle without read-ahead reads the file itself, confirming that buffer and file
  // agree on record 3.
  DbfFile plain(table.FullName(), kShared);
  ASSERT_TRUE(plain.Activate());
  ASSERT_TRUE(plain.GoToRecord(3));
  EXPECT_EQ(Name(plain), "C");
}

// What a record read leaves behind, as the table shows it after a move.
struct ReadState {
  int32_t record;
  // The record buffer, the SavedRecord copy beside it and the change flags, all taken before the
  // scan edits anything.
  std::vector<uint8_t> bytes, saved, flags;
  // File-level state is compared too: a record served from memory must leave the position, byte
  // count and error code that a real read would leave.
  int32_t position, lastCount, lastError;
  bool positioned, endFlag, beginFlag;
  // Member-by-member comparison, so a field added to this struct is checked without further work.
  bool operator==(const ReadState&) const = default;
};

// Every record a scan reaches, leaving an edit behind each time (a field
// stored, so a change flag set, and the last flag set by hand) for the next
// read to undo.
std::vector<ReadState> ScanEditing(DbfTable& table, bool readAhead) {
  table.SetReadAhead(readAhead);
  std::vector<ReadState> states;
  for (bool ok = table.GoToRecord(TopRecord); ok; ok = table.GoToRecord(NextRecord)) {
    // The state is copied before the edit below, so it shows what the read left and not what the
    // test stored.
    states.push_back({table.currentRecord, table.recordBuffer, table.SavedRecord, table.ChangeFlags,
                      table.position, table.lastCount, table.lastError, table.Positioned,
                      table.EndFlag, table.BeginFlag});
    EXPECT_TRUE(table.PutFieldText(1, "#"));
    // Storing into field 1 need not touch the last flag; setting it by hand catches a reset that
    // stops short of the end of the list.
    table.ChangeFlags.back() = 1;
  }
  // Tells a scan that ran to the end from one broken off by a failed read.
  EXPECT_TRUE(table.EndFlag);
  table.SetReadAhead(false);
  return states;
}

TEST(DbfTable, ReadAheadLeavesEachRecordAsAFileReadDoes) {
  // Record lengths and field counts around the sizes the read-ahead path
  // copies and checks in pieces: 2 to 121 bytes, 2 to 17 change flags.
  const std::vector<std::vector<int32_t>> cases = {{1},
                                                   {3, 3},
                                                   {7},
                                                   {14},
                                                   {15},
                                                   {20, 10, 8, 8, 1},
                                                   {63},
                                                   {64},
                                                   {40, 40, 40},
                                                   std::vector<int32_t>(9, 2),
                                                   std::vector<int32_t>(16, 1)};
  // Enough that the wider tables outgrow one buffer: 1200 records of 121 bytes are 145200 bytes,
  // so refills are tested, while 1200 of 2 bytes fit in a single fill.
  constexpr int32_t kRecords = 1200;
  for (const std::vector<int32_t>& widths : cases) {
    TempFolder folder;
    const std::string path = folder.path() + "/w.dbf";
    {
      DbfCreator creator(path);
      for (size_t f = 0; f < widths.size(); ++f) {
        creator.AddField("F" + std::to_string(f + 1), 'C', widths[f], 0);
      }
    }
    {
      // Exclusive access is given up at the end of this block, before the shared open below.
      DbfFile writer(path, platform::kAccessReadWrite | platform::kShareExclusive);
      ASSERT_TRUE(writer.Activate());
      for (int32_t r = 1; r <= kRecords; ++r) {
        for (int32_t i = 1; i < writer.recordLength; ++i) {
          // Neighbouring records differ by seven letters at each position and neighbouring bytes
          // by one, so a read from the wrong record or one byte off shows up. Byte 1 of record 1
          // is 'A' + 8, an I.
          writer.recordBuffer[static_cast<size_t>(i)] =
              static_cast<uint8_t>('A' + (r * 7 + i) % 26);
        }
        ASSERT_TRUE(writer.AppendRecord());
      }
      // A mark on each seventh record puts hidden records throughout the buffer, next to visible
      // ones on both sides.
      for (int32_t r = 7; r <= kRecords; r += 7) {
        ASSERT_TRUE(writer.GoToRecord(r));
        ASSERT_TRUE(writer.DeleteRecord());
      }
    }
    DbfTable table(path, kShared);
    ASSERT_TRUE(table.Activate());
    SCOPED_TRACE(table.recordLength);
    for (bool showDeleted : {true, false}) {
      table.ShowDeleted = showDeleted;
      // The same table serves both scans. The edits in between are never written, so the second
      // scan meets an unchanged file.
      const std::vector<ReadState> plain = ScanEditing(table, false);
      const std::vector<ReadState> ahead = ScanEditing(table, true);
      // With deleted records hidden, 1200 / 7 = 171 are passed over and 1029 remain.
      EXPECT_EQ(plain.size(),
                static_cast<size_t>(showDeleted ? kRecords : kRecords - kRecords / 7));
      ASSERT_EQ(plain.size(), ahead.size());
      for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_TRUE(plain[i] == ahead[i]) << "record " << plain[i].record;
        // Checked apart from the comparison of the two scans, which would pass if both were wrong
        // in the same way.
        ASSERT_EQ(ahead[i].saved, ahead[i].bytes) << "record " << ahead[i].record;
        // Flags were set on the previous record, so zeros here mean that the move itself cleared
        // them.
        ASSERT_EQ(ahead[i].flags, std::vector<uint8_t>(ahead[i].flags.size(), 0));
        ASSERT_TRUE(ahead[i].positioned);
      }
    }
  }
}

TEST(DbfTable, ReadAheadDropsTheLoadedMemoTexts) {
  TempFolder folder;
  const std::string path = folder.path() + "/m.dbf";
  {
    DbfCreator creator(path);
    creator.AddField("NAME", 'C', kWidth, 0);
    creator.AddField("NOTE", 'M', 10, 0);
  }
  {
    DbfFile writer(path, kShared);
    ASSERT_TRUE(writer.Activate());
    // The records are appended first and then revisited, so each memo is written with its own
    // record current.
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(writer.AppendRecord());
    for (int i = 1; i <= 3; ++i) {
      const std::string memo = "memo " + std::to_string(i);
      ASSERT_TRUE(writer.GoToRecord(i));
      ASSERT_GT(writer.WriteMemoData(2, memo.data(), static_cast<int32_t>(memo.size())), 0);
      // Stores the record again after WriteMemoData, so that the record on file goes with the memo
      // just written.
      ASSERT_TRUE(writer.WriteCurrentRecord());
    }
  }
  DbfTable table(path, kShared);
  ASSERT_TRUE(table.Activate());
  table.SetReadAhead(true);
  ASSERT_TRUE(table.GoToRecord(TopRecord));
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    // The memo object must outlive the move; it is its text that the move drops.
    ASSERT_NE(table.MemoOf(2), nullptr);
    // Empty before LoadMemo on each round: had the move kept the text, records 2 and 3 would still
    // show the memo of the record before.
    EXPECT_EQ(table.MemoOf(2)->Text(), "");
    ASSERT_TRUE(table.LoadMemo(2));
    EXPECT_EQ(table.MemoOf(2)->Text(), "memo " + std::to_string(i));
    // From record 3 there is no next record, so the last round expects a failed move.
    EXPECT_EQ(table.GoToRecord(NextRecord), i < 3);
  }
}

TEST(DbfTable, RecordsAnotherProgramAppendsShowOnTheNextMove) {
  for (bool readAhead : {false, true}) {
    SCOPED_TRACE(readAhead);
    TempFolder folder;
    DbfTable table(MakeTable(folder, {"A", "B"}), kShared);
    ASSERT_TRUE(table.Activate());
    table.SetReadAhead(readAhead);
    ASSERT_TRUE(table.GoToRecord(TopRecord));
    ASSERT_TRUE(table.GoToRecord(NextRecord));
    // Reaching the end first is the point: the table has settled on a count of two, and with
    // read-ahead its buffer was filled while the file was that short.
    EXPECT_FALSE(table.GoToRecord(NextRecord));
    EXPECT_TRUE(table.EndFlag);

    const std::string command = std::string(DBF_APPEND_HELPER) + " " + table.FullName() + " X 2";
    // The helper is a separate process working through its own file handle. The test waits for it
    // and stops here if it fails.
    ASSERT_EQ(std::system((command + " > /dev/null").c_str()), 0);

    ASSERT_TRUE(table.GoToRecord(SameRecord)) << "the refresh of the last record shown";
    EXPECT_EQ(Name(table), "B");
    // This move must notice the longer file, although the one before the append had answered that
    // there was no next record.
    ASSERT_TRUE(table.GoToRecord(NextRecord));
    EXPECT_EQ(Name(table), "X-1");
    ASSERT_TRUE(table.GoToRecord(NextRecord));
    EXPECT_EQ(Name(table), "X-2");
    EXPECT_FALSE(table.GoToRecord(NextRecord));
    EXPECT_EQ(table.recordCount, 4);
  }
}

// A test index: a file the table locks, unlocks and flushes around writes.
class TestIndex : public DbfIndexFile {
 public:
  // The log is borrowed, not owned; UpdateKeys is what writes through it.
  TestIndex(const std::string& path, std::vector<std::string>* log)
      : file_(path, kShared), log_(log) {
    // Opened on construction, because the table asks IsOpen of the object the factory hands back.
    open_ = file_.Open();
  }
  DiskFile& File() override { return file_; }
  bool IsOpen() const override { return open_; }
  // A file that does not open is therefore reported as not open, never as present but unreadable.
  bool IsUnusable() const override { return false; }
  void SetLockProtocol(uint8_t protocol) override { file_.SetLockProtocol(protocol); }
  // Having no tags, this index can take part in locking and key updates but cannot be found by tag
  // name.
  bool HasTag(const std::string&) const override { return false; }
  void UpdateKeys(int32_t n, bool appended) override {
    log_->push_back((appended ? "append " : "write ") + std::to_string(n));
  }

 private:
  DiskFile file_;
  std::vector<std::string>* log_;
  bool open_ = false;
};

TEST(DbfTable, OpenIndexFileWithoutAnIndexFormat) {
  TempFolder folder;
  DbfTable table(MakeTable(folder, {"A"}), kShared);
  ASSERT_TRUE(table.Activate());
  // Exists but is no index, which separates the "present but not usable" answer from the "missing"
  // one. The lower-case extension on disk is found from the bare name too.
  platform::testing::WriteWholeFile(folder.path() + "/present.ndx", "not an index");
  ErrorRecorder recorder;
  EXPECT_EQ(table.OpenIndexFile("missing"), kErrFileNotFound);
  EXPECT_EQ(table.OpenIndexFile("present"), kErrIndexUnusable);
  ASSERT_EQ(ErrorRecorder::Reports().size(), 2u);
  // The reported name is complete: the table's folder in front and the default extension added to
  // the bare "missing".
  EXPECT_EQ(ErrorRecorder::Reports()[0], (RecordedError{kErrFileNotFound, kSubUnreadable, true,
                                                        folder.path() + "/missing.NDX"}));
  EXPECT_EQ(ErrorRecorder::Reports()[1].code, kErrIndexUnusable);
  EXPECT_EQ(table.IndexSlot(1), nullptr);
  EXPECT_EQ(table.SelectMasterTag("", false), 0);
  // Selecting no master tag leaves record order in force, and that choice is what switched
  // read-ahead on.
  EXPECT_TRUE(table.ReadAheadOn);
  EXPECT_EQ(table.SelectMasterTag("NAME", true), -1);
  EXPECT_EQ(table.MasterIndex, nullptr);
  // Nothing is open to lock, and that counts as success; otherwise a table without indexes could
  // never be written.
  EXPECT_TRUE(table.LockIndexFiles());
  EXPECT_FALSE(table.SeekKey("A"));
  // A seek without a master index moves to the bottom instead of leaving the position alone.
  EXPECT_TRUE(table.EndFlag);
  EXPECT_EQ(table.LookUpKey("NAME", "A"), -1);
}

TEST(DbfTable, IndexSlotsTakeEachFileOnceAndUpdateKeysOnWrites) {
  TempFolder folder;
  DbfTable table(MakeTable(folder, {"A"}), kShared);
  ASSERT_TRUE(table.Activate());
  std::vector<std::string> log;
  // Stands in for an index format, so that slots can be filled; without a factory OpenIndexFile
  // registers nothing, as the test before shows.
  table.indexFactory = [&log](DbfTable&, uint8_t, const std::string& name) {
    return std::make_unique<TestIndex>(name, &log);
  };
  // One file more than there are slots, so the last open fails for want of a slot and not for want
  // of a file.
  for (int i = 1; i <= kIndexSlotCount + 1; ++i) {
    platform::testing::WriteWholeFile(folder.path() + "/i" + std::to_string(i) + ".ndx", "x");
  }
  EXPECT_EQ(table.OpenIndexFile("i1"), 0);
  // Another spelling of the same file answers 1 and takes no second slot, which is why the loop
  // below can still fill all the rest.
  EXPECT_EQ(table.OpenIndexFile("I1.NDX"), 1) << "names compare upper-cased";
  EXPECT_TRUE(table.IndexLockRange());
  for (int i = 2; i <= kIndexSlotCount; ++i) {
    ASSERT_EQ(table.OpenIndexFile("i" + std::to_string(i)), 0);
  }
  EXPECT_EQ(table.OpenIndexFile("i64"), kErrListFull) << "every slot in use";

  ASSERT_TRUE(table.GoToRecord(1));
  ASSERT_TRUE(table.WriteRecord(1));
  ASSERT_TRUE(table.AppendRecord());
  // Two writes times 63 open indexes give 126 entries; the refused 64th index must not appear
  // among them.
  EXPECT_EQ(log.size(), 2u * (kIndexSlotCount));
  EXPECT_EQ(log.front(), "write 1");
  // An append passes 0 as the record number here, unlike the direct write above, which passes its
  // own.
  EXPECT_EQ(log.back(), "append 0");
  table.CloseIndexFiles();
  // Closing empties the slots, and with slot 1 empty the lock range answer goes back to false.
  EXPECT_EQ(table.IndexSlot(1), nullptr);
  EXPECT_FALSE(table.IndexLockRange());
}

TEST(DbfTable, AnIndexFileHeldElsewhereRefusesWritesAndLeavesTheTable) {
  TempFolder folder;
  const std::string path = MakeTable(folder, {"A", "B"});
  const std::string indexPath = folder.path() + "/held.ndx";
  platform::testing::WriteWholeFile(indexPath, "index");
  DbfTable table(path, kShared);
  ASSERT_TRUE(table.Activate());
  std::vector<std::string> log;
  table.indexFactory = [&log](DbfTable&, uint8_t, const std::string& name) {
    return std::make_unique<TestIndex>(name, &log);
  };
  platform::testing::WriteWholeFile(folder.path() + "/free.ndx", "index");
  // Order matters: "free" takes slot 1 and "held" slot 2, so the first lock succeeds before the
  // second fails and there is something to undo.
  ASSERT_EQ(table.OpenIndexFile("free"), 0);
  ASSERT_EQ(table.OpenIndexFile("held"), 0);
  ASSERT_TRUE(table.GoToRecord(1));
  // Read before the lock is taken, to be compared byte for byte after the refused writes.
  const std::string before = ReadWholeFile(path);

  testing::LockHolder holder({"hold-lock", indexPath, "0", "0xFFFFFFFF"});
  // The test may go on only once the lock is known to be held; otherwise the write below could get
  // in first.
  ASSERT_EQ(holder.answer(), "locked");
  ErrorRecorder recorder;
  std::memcpy(table.recordBuffer.data() + 1, Padded("CHANGED").data(), kWidth);
  EXPECT_FALSE(table.WriteRecord(1));
  EXPECT_FALSE(table.AppendRecord());
  EXPECT_EQ(table.lastError, kErrLockConflict);
  // One report for each refused call, the overwrite and the append.
  ASSERT_EQ(ErrorRecorder::Reports().size(), 2u);
  EXPECT_EQ(ErrorRecorder::Reports()[0].code, kErrLockConflict);
  EXPECT_EQ(ErrorRecorder::Reports()[0].subcode, kSubLockIndexes);
  EXPECT_EQ(ErrorRecorder::Reports()[0].text, indexPath);
  EXPECT_EQ(ReadWholeFile(path), before) << "nothing written";
  // Keys are updated after a write, so a refused write must leave the indexes untold.
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(table.IndexSlot(1)->File().rangeLocked) << "the first index was unlocked again";

  holder.Release();
  // The same call succeeds once the lock is gone, so the refusal left nothing behind that blocks
  // later writes.
  EXPECT_TRUE(table.WriteRecord(1));
  // Locks taken around a successful write must be given back as well.
  EXPECT_FALSE(table.IndexSlot(2)->File().rangeLocked);
}

// An owner that records what the table sends it.
class RecordingOwner : public DatasetTableOwner {
 public:
  void TableReportError(int32_t code, int32_t subcode, const char* text) override {
    // Recorded before the possible throw, so a raised report is still in the list. The third value
    // tells a null text from an empty one.
    reports.push_back({code, subcode, text != nullptr, text ? text : ""});
    if (raise) throw std::runtime_error("raised");
  }
  bool TableAcceptRecord() override {
    ++filterCalls;
    return accept;
  }
  int32_t TableResolveFormula(const char*, const char*, char*, char& typ, bool&) override {
    // Sets the type alone; the other arguments are unused, so the test may pass a null result
    // buffer.
    typ = 'C';
    return 0;
  }
  std::vector<RecordedError> reports;
  int filterCalls = 0;
  bool accept = true;
  bool raise = false;
};

TEST(DatasetTable, SendsReportsFilterAndFormulaToItsOwner) {
  TempFolder folder;
  RecordingOwner owner;
  DatasetTable table(MakeTable(folder, {"A", "B"}), kShared, &owner);
  ASSERT_EQ(table.kindTag, kKindDbfTable);
  EXPECT_EQ(table.Owner, &owner);
  ASSERT_TRUE(table.Activate());

  EXPECT_TRUE(table.GoToRecord(TopRecord));
  // Record A is accepted at once, so the filter is asked a single time.
  EXPECT_EQ(owner.filterCalls, 1);
  owner.accept = false;
  // With each record refused, the move runs from the top to the end of the table and fails there.
  EXPECT_FALSE(table.GoToRecord(TopRecord));
  EXPECT_TRUE(table.EndFlag);

  ErrorRecorder recorder;  // nothing may reach the engine's routine
  // Record 9 of a two-record table is out of range by more than one, which makes a report.
  EXPECT_FALSE(table.GoToRecord(9));
  ASSERT_EQ(owner.reports.size(), 1u);
  EXPECT_EQ(owner.reports[0].code, kErrRecordRange);
  EXPECT_TRUE(ErrorRecorder::Reports().empty());

  char typ = 0;
  bool chg = false;
  EXPECT_EQ(table.ResolveFormula("who", "st", nullptr, typ, chg), 0);
  EXPECT_EQ(typ, 'C');
}

TEST(DatasetTable, OpenFailuresReachTheOwner) {
  TempFolder folder;
  const std::string path = folder.path() + "/junk.dbf";
  // A hundred equal bytes are no table header, so the file opens but is refused when its header is
  // read.
  platform::testing::WriteWholeFile(path, std::string(100, 'x'));
  RecordingOwner owner;
  ErrorRecorder recorder;
  // The failure happens while the base part is being built, before the DatasetTable overrides can
  // act. It must reach the owner all the same.
  DatasetTable table(path, kShared, &owner);
  EXPECT_NE(table.kindTag, kKindDbfTable);
  ASSERT_EQ(owner.reports.size(), 1u);
  EXPECT_EQ(owner.reports[0].code, kErrNotATable);
  EXPECT_EQ(owner.reports[0].subcode, kSubOpenTable);
  EXPECT_TRUE(ErrorRecorder::Reports().empty());
  // After the open the engine's routine is the engine's again.
  EngineError(5, 1, "after");
  EXPECT_EQ(ErrorRecorder::Reports().size(), 1u);
}

TEST(DatasetTable, AnOwnerThatRaisesLeavesTheTableUsable) {
  TempFolder folder;
  RecordingOwner owner;
  DatasetTable table(MakeTable(folder, {"A", "B"}), kShared, &owner);
  ASSERT_TRUE(table.Activate());
  table.SetReadAhead(true);
  owner.raise = true;
  // The owner's exception passes out through GoToRecord, past the table's own code.
  EXPECT_THROW(table.GoToRecord(9), std::runtime_error);
  EXPECT_TRUE(table.ReadAheadOn);
  owner.raise = false;
  // A relative move must work as usual after the exception, with read-ahead still on.
  EXPECT_TRUE(table.GoToRecord(BottomRecord));
  EXPECT_EQ(Name(table), "B");
}

TEST(RecordBufferScope, TheTableReadsIntoAndEditsTheLentBuffer) {
  TempFolder folder;
  DbfTable table(MakeTable(folder, {"A", "B"}), kShared);
  ASSERT_TRUE(table.Activate());
  ASSERT_TRUE(table.GoToRecord(1));
  // The 30 spare bytes and the 0xEE filling show whether a copy runs past the record.
  std::vector<uint8_t> outer(static_cast<size_t>(table.recordLength) + 30, 0xEE);
  std::vector<uint8_t> inner(outer.size(), 0xEE);
  {
    RecordBufferScope scope(table, outer.data());
    ASSERT_TRUE(table.GoToRecord(2));
    {
      RecordBufferScope nested(table, inner.data());
      // Lending brings in the bytes of the new buffer, so the table sees the filling and no longer
      // record B.
      EXPECT_EQ(table.recordBuffer[1], 0xEE);
      ASSERT_TRUE(table.PutString(1, "INNER"));
    }
    // The end of the nested scope puts the outer buffer's bytes back, untouched by the edit made
    // inside.
    EXPECT_EQ(Name(table), "B");
  }
  // What the table read inside the scope reaches the caller's buffer when the scope ends.
  EXPECT_EQ(std::string(outer.begin() + 1, outer.begin() + 2), "B");
  EXPECT_EQ(std::string(inner.begin() + 1, inner.begin() + 6), "INNER");
  EXPECT_EQ(outer[static_cast<size_t>(table.recordLength)], 0xEE) << "only the record is copied";
  EXPECT_EQ(Name(table), "A") << "the table's own buffer is back";
  // The buffer's last byte lies past the record; it is neither lent nor copied out, and it must
  // survive both scopes.
  EXPECT_EQ(table.recordBuffer.back(), 0x1A);
}

}  // namespace
}  // namespace vestrel

namespace vestrel {
namespace {

// Every record a scan reaches, with its number, as the table handler reads it.
std::vector<std::pair<int32_t, std::vector<uint8_t>>> Scan(DbfTable& table, bool readAhead) {
  table.SetReadAhead(readAhead);
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> records;
  for (bool ok = table.GoToRecord(TopRecord); ok; ok = table.GoToRecord(NextRecord)) {
    // The whole buffer is kept with the record number, so equal bytes on different records do not
    // count as equal.
    records.emplace_back(table.currentRecord, std::vector<uint8_t>(table.recordBuffer.begin(),
                                                                   table.recordBuffer.end()));
  }
  table.SetReadAhead(false);
  return records;
}

TEST(DbfTablePeer, ReadAheadReadsWhatRecordReadsReadInTablesOfOtherPrograms) {
  const char* fixtures = std::getenv("WARELOOM_PEER_FIXTURES");
  if (!fixtures || !std::filesystem::is_directory(fixtures)) {
    // The folder is optional, so its absence skips the test and does not fail it.
    GTEST_SKIP() << "no peer fixtures folder";
  }
  int scanned = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixtures)) {
    std::string extension = entry.path().extension().string();
    // The cast matters: std::tolower is undefined for negative values, which a plain char may
    // hold.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!entry.is_regular_file() || extension != ".dbf") continue;
    SCOPED_TRACE(entry.path().string());
    ErrorRecorder recorder;  // tables this engine refuses are not this test's subject
    // Opened for reading alone, so the fixtures cannot be changed by the scans.
    DbfTable table(entry.path().string(), platform::kAccessRead | platform::kShareDenyNone);
    if (table.kindTag != kKindDbfTable || !table.Activate()) continue;
    for (bool showDeleted : {true, false}) {
      table.ShowDeleted = showDeleted;
      const auto plain = Scan(table, false);
      const auto ahead = Scan(table, true);
      EXPECT_EQ(plain.size(), ahead.size());
      EXPECT_TRUE(plain == ahead);
      if (showDeleted) {
        // With deleted records shown and no filter, a scan must reach as many records as the table
        // counts; two scans that both stopped early would otherwise agree.
        EXPECT_EQ(static_cast<int32_t>(plain.size()), table.recordCount);
      }
    }
    ++scanned;
  }
  // Refused tables are passed over silently above, so a minimum keeps the test from succeeding on
  // an almost empty set.
  EXPECT_GT(scanned, 10);
}

}  // namespace
}  // namespace vestrel
