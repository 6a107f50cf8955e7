// The rollback journal of a batch of appends: a batch killed at any file call
// leaves, at the next open, exactly the old records (the file byte for byte
// as it was) or the old and all the new ones; a reader in another process
// counts only the old records while the batch is at work; a journal whose
// writer is gone is played back before anything reads or appends; one that is
// not of the table is left alone; and a journal step that fails takes the
// batch back.
#include "engine/dbf/dbf_journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/dbf/appender_test.h"
#include "engine/dbf/dbf_batch_append.h"
#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "engine/dbf/stopped_child_test.h"
#include "engine/services/error_codes.h"
#include "engine/services/error_recorder_test.h"
#include "engine/services/stepping_clock_test.h"
#include "platform/fault_injection.h"
#include "platform/file_io.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::FaultOp;
using platform::testing::FileExists;
using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;
using testing::Appender;
using testing::kChildKilled;
using testing::RunStoppableChild;

constexpr uint8_t kShared = platform::kAccessReadWrite | platform::kShareDenyNone;
constexpr uint8_t kSharedReadOnly = platform::kAccessRead | platform::kShareDenyNone;
// With a 65-byte header (32 + 32 + 1) and 13 bytes a record (deletion flag and 12 characters), the
// old records end at 65 + 3 * 13 = 104, which is where a batch's first record goes.
constexpr int kOld = 3;

// A table of one 12-character field with `kOld` records "old 1" ...; its
// end mark is overwritten by a piece of a record, as a killed append leaves
// it, so that putting the file back byte for byte means putting that back.
std::string MakeTable(const TempFolder& folder, const std::string& name = "t.dbf", int width = 12) {
  const std::string path = folder.Path(name);
  {
    // The creator goes out of scope before the table is opened, and the table before its bytes are
    // read, so each step works on what the one before it finished.
    DbfCreator creator(path);
    creator.AddField("name", 'C', width, 0);
  }
  {
    DbfFile table(path, kShared);
    EXPECT_TRUE(table.Activate());
    for (int i = 1; i <= kOld; ++i) {
      table.BlankRecord();
      table.PutFieldText(1, "old " + std::to_string(i));
      EXPECT_TRUE(table.AppendRecord());
    }
  }
  // The end mark at offset 104 becomes the "h" of "half a re". Those 9 bytes are less than a whole
  // record, so the count stays 3 while the file is 113 bytes long.
  std::string bytes = ReadWholeFile(path);
  bytes.back() = 'h';
  WriteWholeFile(path, bytes + "alf a re");
  return path;
}

// `count` records "new 1" ... as AppendBatch takes them.
std::vector<uint8_t> NewRecords(int count) {
  std::vector<uint8_t> records;
  for (int i = 1; i <= count; ++i) {
    std::string name = "new " + std::to_string(i);
    // AppendBatch is given a count and no lengths, so each record has to fill the field's 12
    // characters exactly; the deletion flag is not part of it.
    name.resize(12, ' ');
    records.insert(records.end(), name.begin(), name.end());
  }
  return records;
}

// The names of the records that an open of `path` counts.
std::vector<std::string> NamesIn(const std::string& path, uint8_t mode = kShared) {
  // In the default mode this is an open for writing, which plays a stale journal back. A test that
  // needs the cut-off bytes or the journal has to read them before it calls this.
  DbfFile table(path, mode);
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

// The old records alone, or followed by `added` new ones.
std::vector<std::string> Expected(int added) {
  std::vector<std::string> names;
  for (int i = 1; i <= kOld; ++i) names.push_back("old " + std::to_string(i));
  for (int i = 1; i <= added; ++i) names.push_back("new " + std::to_string(i));
  return names;
}

// A batch of `count` records in a child process, stopped at the nth call of
// `op` when nth is above 0.
int BatchInChild(const std::string& path, int count, FaultOp op, int nth) {
  // The batch runs in its own process so that a stop does not end the test. The answer 10 means
  // the table did not open, 11 that the batch was not appended, and kChildKilled that the stop was
  // reached.
  return RunStoppableChild([&] {
    DbfFile table(path, kShared);
    if (!table.Activate()) return 10;
    const std::vector<uint8_t> records = NewRecords(count);
    // Armed after Activate, so that nth counts the batch's own calls and not those of the open.
    if (nth > 0) platform::InjectStop(op, nth);
    const BatchOutcome outcome = AppendBatch(table, records.data(), count);
    // Cleared while the table is still open, or a call made by its close could be taken for the
    // nth.
    platform::ClearFaults();
    return outcome == BatchOutcome::kAppended ? 0 : 11;
  });
}

TEST(DbfJournal, ABatchKilledAtAnyFileCallLeavesTheOldRecordsByteForByteOrAllTheNew) {
  constexpr int kNew = 40;
  const struct {
    FaultOp op;
    const char* what;
  } stops[] = {{FaultOp::kCreate, "creation"},
               {FaultOp::kWrite, "write"},
               {FaultOp::kFlush, "sync"},
               {FaultOp::kTruncate, "truncation"},
               {FaultOp::kRemove, "removal"}};
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.what);
    int old = 0;
    bool completed = false;
    // Goes on until the batch finishes before its nth call, so every earlier call has been a stop.
    // For writes that is the journal, 40 records and the header, 42 in all, and nth = 43
    // completes. The 100 only bounds the loop.
    for (int nth = 1; nth < 100 && !completed; ++nth) {
      SCOPED_TRACE(::testing::Message() << "stopped at call " << nth);
      TempFolder folder;
      const std::string path = MakeTable(folder);
      const std::string before = ReadWholeFile(path);
      const int outcome = BatchInChild(path, kNew, stop.op, nth);
      ASSERT_TRUE(outcome == 0 || outcome == kChildKilled) << outcome;
      completed = outcome == 0;
      // This open does the playback, so the checks of the journal and of the bytes have to come
      // after it.
      const std::vector<std::string> names = NamesIn(path);
      EXPECT_FALSE(FileExists(path + "-journal")) << "played back or committed";
      // Three names are right only for a killed batch; one that reported success must show all 43.
      // A kill after the journal's removal belongs in the other branch too, because the batch has
      // committed by then.
      if (names.size() == static_cast<size_t>(kOld) && !completed) {
        ++old;
        EXPECT_EQ(ReadWholeFile(path), before);
      } else {
        ASSERT_EQ(names, Expected(kNew));
      }
    }
    EXPECT_TRUE(completed);
    if (stop.op == FaultOp::kWrite) {
      // More than 40 stops must leave the old records, which fails if the batch gathers its
      // records into fewer writes.
      EXPECT_GT(old, kNew) << "every record write was a stop";
    }
  }
}

TEST(DbfJournal, ARealProgramKilledAtChosenWritesLeavesTheOldRecordsOrAllTheNew) {
  // The journal's write, one write per record, the header's: 302 writes.
  constexpr int kNew = 300;
  // Write 1 is the journal's, 2 to 301 are the records' and 302 is the header's. Stops at 303, 304
  // and 400 are not reached, so those programs finish.
  const int chosen[] = {1,   2,   3,   4,   7,   20,  64,  100, 150, 201,
                        255, 290, 298, 299, 300, 301, 302, 303, 304, 400};
  int old = 0, all = 0;
  for (const int nth : chosen) {
    SCOPED_TRACE(::testing::Message() << "stopped at write " << nth);
    TempFolder folder;
    const std::string path = MakeTable(folder);
    const std::string before = ReadWholeFile(path);
    Appender writer(
        {path, "new", std::to_string(kNew), "--batch", "--stop-at-write", std::to_string(nth)});
    EXPECT_EQ(writer.ReadLine(), "opened free");
    const int status = writer.Wait();
    ASSERT_TRUE(status == 0 || status == -1) << status;
    const std::vector<std::string> names = NamesIn(path);
    if (names.size() == static_cast<size_t>(kOld)) {
      ++old;
      // A program that ended with 0 has committed, so its records may not be rolled back.
      EXPECT_EQ(status, -1);
      EXPECT_EQ(ReadWholeFile(path), before);
    } else {
      ++all;
      // The program joins name and number with a hyphen ("new-1"), unlike NewRecords, so Expected
      // can supply only the old names.
      std::vector<std::string> expected = Expected(0);
      for (int i = 1; i <= kNew; ++i) expected.push_back("new-" + std::to_string(i));
      ASSERT_EQ(names, expected);
    }
  }
  // Of the 20 chosen numbers, 17 are at most 302 and 3 lie above it.
  EXPECT_EQ(old, 17) << "a stop before the journal is gone leaves the old records";
  EXPECT_EQ(all, 3);
}

TEST(DbfJournal, AReaderInAnotherProcessCountsTheOldRecordsUntilTheBatchCommits) {
  TempFolder folder;
  const std::string path = MakeTable(folder);
  // The pause keeps the writer alive in mid-batch, with its table lock held and its journal in
  // place.
  Appender writer({path, "new", "1200", "--batch", "--pause-at", "500"});
  ASSERT_EQ(writer.ReadLine(), "opened free");
  ASSERT_EQ(writer.ReadLine(), "paused");
  ASSERT_GT(ReadWholeFile(path).size(), 65u + 500 * 13) << "500 records are in the file";

  for (const uint8_t mode : {kShared, kSharedReadOnly}) {
    DbfFile reader(path, mode);
    ASSERT_TRUE(reader.Activate());
    EXPECT_EQ(reader.recordCount, kOld);
    // Asking for a record past the count makes the reader look at the file again; the journal has
    // to hold the count at 3 there as well as at the open.
    EXPECT_FALSE(reader.ReadRecord(kOld + 1)) << "a refresh counts none of the new ones";
    EXPECT_EQ(reader.recordCount, kOld);
    EXPECT_EQ(TableJournalState(reader).state, JournalState::kInProgress);
  }
  // An open for writing would roll a stale journal back; the lock of the living writer is what
  // stops it here.
  EXPECT_EQ(NamesIn(path), Expected(0));
  EXPECT_TRUE(FileExists(path + "-journal")) << "a reader does not take a writer's records back";

  // Opened before the commit, so its count starts at 3 and has to reach 1203 through a refresh,
  // without a new open.
  DbfFile reader(path, kShared);
  ASSERT_TRUE(reader.Activate());
  writer.Go();
  ASSERT_EQ(writer.Wait(), 0);
  EXPECT_TRUE(reader.ReadRecord(kOld + 1)) << "committed: the refresh counts them all";
  EXPECT_EQ(reader.recordCount, kOld + 1200);
  EXPECT_EQ(TableJournalState(reader).state, JournalState::kNone);
}

TEST(DbfJournal, AJournalWhoseWriterIsGoneIsPlayedBackByTheFirstOpenForWriting) {
  TempFolder folder;
  const std::string path = MakeTable(folder);
  const std::string before = ReadWholeFile(path);
  // Write 1 is the journal's and 2 to 19 are records 1 to 18, so the file has grown from 113 bytes
  // to at least 104 + 18 * 13 = 338.
  ASSERT_EQ(BatchInChild(path, 30, FaultOp::kWrite, 20), kChildKilled);
  const std::string cutOff = ReadWholeFile(path);
  ASSERT_GT(cutOff.size(), before.size());

  // Read-only: the old records, and nothing changed.
  {
    DbfFile table(path, kSharedReadOnly);
    ASSERT_TRUE(table.Activate());
    EXPECT_EQ(table.recordCount, kOld);
    const JournalStatus status = TableJournalState(table);
    EXPECT_EQ(status.state, JournalState::kStale);
    EXPECT_EQ(status.image.tableLength, before.size());
    EXPECT_EQ(status.image.writer.host, platform::ThisProcess().host);
  }
  // Has to come before NamesIn, whose open for writing changes the file.
  EXPECT_EQ(ReadWholeFile(path), cutOff);
  EXPECT_EQ(NamesIn(path), Expected(0));
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_FALSE(FileExists(path + "-journal"));
}

TEST(DbfJournal, AnAppendAfterTheWriterWasKilledGoesInAfterTheOldRecordsAndStays) {
  TempFolder folder;
  const std::string path = MakeTable(folder);
  Appender writer({path, "new", "100", "--batch", "--pause-at", "50"});
  ASSERT_EQ(writer.ReadLine(), "opened free");
  ASSERT_EQ(writer.ReadLine(), "paused");
  // Open while the writer is at work: it counts the old records only.
  DbfFile table(path, kShared);
  ASSERT_TRUE(table.Activate());
  EXPECT_EQ(table.recordCount, kOld);
  // The table is already open, so the playback cannot come from an open; the append itself has to
  // find the stale journal.
  writer.Kill();

  table.BlankRecord();
  table.PutFieldText(1, "typed");
  // The rollback must precede the new record: with the journal still there, a later open would put
  // the table back to its old length and lose "typed".
  ASSERT_TRUE(table.AppendRecord());
  EXPECT_EQ(table.recordCount, kOld + 1);
  EXPECT_FALSE(FileExists(path + "-journal")) << "the cut-off batch went first";
  std::vector<std::string> expected = Expected(0);
  expected.push_back("typed");
  EXPECT_EQ(NamesIn(path), expected);
  // 65 + 52 + 1 = 118 bytes: the new record starts at 104, over the piece of a record, and nothing
  // of the killed batch remains behind the end mark.
  EXPECT_EQ(ReadWholeFile(path).size(), 65u + 4 * 13 + 1);
}

TEST(DbfJournal, AFileOfTheJournalsNameThatIsNotOneOfTheTableIsLeftAloneAndRefusesABatch) {
  TempFolder folder;
  // A real journal of a table of another layout, cut off by a kill.
  const std::string other = MakeTable(folder, "other.dbf", 20);
  ASSERT_EQ(BatchInChild(other, 30, FaultOp::kWrite, 5), kChildKilled);
  // Read without opening the other table again, since an open for writing would remove its
  // journal. The kill came during the record writes, when the journal was already whole.
  const std::string foreign = ReadWholeFile(other + "-journal");
  ASSERT_FALSE(foreign.empty());
  std::string damaged = foreign;
  damaged[10] ^= 1;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {{"another table's", foreign}, {"a damaged one", damaged}, {"no journal", "notes"}};

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder here;
    const std::string path = MakeTable(here);
    WriteWholeFile(path + "-journal", c.bytes);
    const std::string before = ReadWholeFile(path);
    {
      ErrorRecorder recorder;
      testing::SteppingClock clock;
      DbfFile table(path, kShared);
      ASSERT_TRUE(table.Activate());
      EXPECT_EQ(table.recordCount, kOld);
      EXPECT_EQ(TableJournalState(table).state, JournalState::kUnfit);
      const std::vector<uint8_t> records = NewRecords(5);
      // The batch needs this very name for its own journal, so it has to refuse rather than
      // overwrite a file it does not know.
      EXPECT_EQ(AppendBatch(table, records.data(), 5), BatchOutcome::kFailed);
      const std::vector<RecordedError> reported{
          {kErrJournalUnfit, kSubJournal, true, path + "-journal"}};
      EXPECT_EQ(ErrorRecorder::Reports(), reported);
      EXPECT_EQ(table.recordCount, kOld);
    }
    // Compared after the table has closed, so that its close is covered as well.
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_EQ(ReadWholeFile(path + "-journal"), c.bytes);
  }
}

TEST(DbfJournal, AJournalStepThatFailsTakesTheBatchBackAndSaysSo) {
  const struct {
    const char* what;
    FaultOp op;
    int nth;
    int32_t code;
    int32_t subcode;
  } cases[] = {
      {"the journal's write", FaultOp::kWrite, 1, 112, kSubJournal},
      {"the journal's sync", FaultOp::kFlush, 1, 31, kSubJournal},
      {"the sync of the journal's folder entry", FaultOp::kFlush, 2, 31, kSubJournal},
      // The journal's file and folder entry, then the table at the commit.
      {"the table's sync", FaultOp::kFlush, 3, 31, kSubFlush},
      {"the journal's removal", FaultOp::kRemove, 1, 5, kSubJournal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string path = MakeTable(folder);
    const std::string before = ReadWholeFile(path);
    const std::vector<uint8_t> records = NewRecords(20);
    DbfFile table(path, kShared);
    ASSERT_TRUE(table.Activate());
    {
      ErrorRecorder recorder;
      testing::SteppingClock clock;
      // Armed after the open, so nth counts from the batch's first call. The fault must hit that
      // one call only: after a failed removal, the rollback's own removal is the second call and
      // has to succeed.
      platform::InjectFault(c.op, c.nth, c.code);
      EXPECT_EQ(AppendBatch(table, records.data(), 20), BatchOutcome::kFailed);
      platform::ClearFaults();
      ASSERT_EQ(ErrorRecorder::Reports().size(), 1u);
      EXPECT_EQ(ErrorRecorder::Reports()[0].code, c.code);
      EXPECT_EQ(ErrorRecorder::Reports()[0].subcode, c.subcode);
    }
    EXPECT_EQ(table.recordCount, kOld);
    // No new open comes between, so the failed batch itself must have put the file back.
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_FALSE(FileExists(path + "-journal"));
    // The same object tries again, which shows that the failure left no lock, journal or wrong
    // count in the way.
    EXPECT_EQ(AppendBatch(table, records.data(), 20), BatchOutcome::kAppended);
    EXPECT_EQ(NamesIn(path), Expected(20));
  }
}

// python3-dbf and dbfread read a table that a journal put back.
TEST(DbfJournalPeer, PeersReadTheTableAJournalPutBack) {
  if (std::system("/usr/bin/python3 -c 'import dbf, dbfread' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3-dbf or python3-dbfread is not installed";
  }
  TempFolder folder;
  const std::string path = MakeTable(folder);
  ASSERT_EQ(BatchInChild(path, 30, FaultOp::kWrite, 12), kChildKilled);
  // The playback has to happen before the peers read: they do not know the journal and would count
  // the killed batch's records.
  ASSERT_EQ(NamesIn(path), Expected(0));
  const std::string script =
      "import sys, dbf, dbfread\n"
      "a = [r['NAME'].strip() for r in dbfread.DBF(sys.argv[1], encoding='cp437')]\n"
      "t = dbf.Table(sys.argv[1]); t.open()\n"
      "b = [r.name.strip() for r in t]\n"
      "t.close()\n"
      "print('|'.join(a)); print('|'.join(b))\n";
  // Passed through the environment, so the shell does not interpret the script's quotes and line
  // breaks.
  setenv("WL_PEER_SCRIPT", script.c_str(), 1);
  // Python's error messages join the output, so a failed comparison shows them.
  const std::string command = "/usr/bin/python3 -c \"$WL_PEER_SCRIPT\" '" + path + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  EXPECT_EQ(output, "old 1|old 2|old 3\nold 1|old 2|old 3\n");
}

}  // namespace
}  // namespace vestrel
