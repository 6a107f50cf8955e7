// Compacting: the records that stay keep every value and memo in each kind,
// the memo file holds nothing else, the old pair is the backup; a table held
// by another program, one that cannot be read whole and a full disk are
// refused with the files as they were; and a kill at any write, sync, link,
// rename or removal leaves the old pair or the new one.
#include "engine/dbf/table_pack.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "engine/dbf/memo_layout.h"
#include "engine/dbf/pack_switch.h"
#include "engine/dbf/table_check.h"
#include "engine/dbf/table_fixture_test.h"
#include "engine/services/error_codes.h"
#include "engine/services/error_recorder_test.h"
#include "engine/services/lock_holder_test.h"
#include "platform/fault_injection.h"
#include "platform/file_io.h"
#include "platform/file_size_limit_test.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;

constexpr uint8_t kSharedRead = platform::kAccessRead | platform::kShareDenyNone;
constexpr uint8_t kSharedReadWrite = platform::kAccessReadWrite | platform::kShareDenyNone;

// A record as the engine reads it: its deletion mark, the bytes of every
// field that is no memo, and the data of each memo.
struct Row {
  bool deleted;
  std::vector<std::string> values;
  bool operator==(const Row&) const = default;
};

std::vector<Row> Snapshot(const std::string& path) {
  std::vector<Row> rows;
  DbfFile table(path, kSharedRead);
  EXPECT_EQ(table.kindTag, kKindDbfFile) << path;
  if (table.kindTag != kKindDbfFile || !table.Activate()) return rows;
  while (table.GoToRecord(NextRecord)) {
    Row row{table.IsDeleted(), {}};
    for (int32_t n = 1; n <= table.fieldCount; ++n) {
      if (!IsMemoField(table.versionByte, table.FieldType(n)) || !table.hasMemo) {
        row.values.push_back(table.GetFieldText(n));
        continue;
      }
      const int32_t size = table.MemoDataSize(n);
      std::string data(static_cast<size_t>(size), '\0');
      int32_t got = size;
      if (size > 0) table.ReadMemoData(n, data.data(), &got);
      row.values.push_back(data.substr(0, static_cast<size_t>(got)));
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<Row> Live(const std::vector<Row>& rows) {
  std::vector<Row> live;
  for (const Row& r : rows) {
    if (!r.deleted) live.push_back(r);
  }
  return live;
}

const char* MemoExtension(DbfKind kind) { return kind == DbfKind::FoxPro2 ? ".fpt" : ".dbt"; }

// A table of the kind with memos of many sizes, the lengths around block
// boundaries among them, some rewritten (leaving their old blocks behind or
// free) and some records deleted.
void MakeTable(const std::string& path, DbfKind kind) {
  {
    DbfCreator creator(path, kind);
    creator.AddField("name", 'C', 6, 0);
    creator.AddField("notes", 'M', 10, 0);
    creator.AddField("price", 'N', 8, 2);
    creator.AddField("pic", 'B', 10, 0);
  }
  DbfFile table(path, kSharedReadWrite);
  ASSERT_TRUE(table.Activate());
  const int sizes[] = {0, 1, 56, 57, 120, 502, 503, 504, 505, 510, 511, 1100, 3000};
  int i = 0;
  for (int size : sizes) {
    table.BlankRecord();
    table.PutFieldText(1, "r" + std::to_string(i));
    const std::string memo(static_cast<size_t>(size), static_cast<char>('a' + i % 26));
    table.WriteMemoData(2, memo.data(), size);
    if (i % 3 == 0) table.WriteMemoData(4, "bin", 3);
    table.PutNumber(3, i * 2.5L);
    ASSERT_TRUE(table.AppendRecord());
    ++i;
  }
  for (int n : {2, 6, 9}) {
    ASSERT_TRUE(table.GoToRecord(n));
    const std::string memo(200 + static_cast<size_t>(n), 'z');
    table.WriteMemoData(2, memo.data(), static_cast<int32_t>(memo.size()));
    ASSERT_TRUE(table.WriteCurrentRecord());
  }
  for (int n : {1, 4, 8, 13}) {
    ASSERT_TRUE(table.GoToRecord(n));
    ASSERT_TRUE(table.DeleteRecord());
  }
}

std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    files[e.path().filename().string()] = ReadWholeFile(e.path().string());
  }
  return files;
}

class TablePack : public ::testing::TestWithParam<DbfKind> {
 protected:
  void SetUp() override { MakeTable(path, GetParam()); }
  std::string Memo() const { return folder.Path(std::string("t") + MemoExtension(GetParam())); }

  TempFolder folder;
  std::string path = folder.Path("t.dbf");
  ErrorRecorder recorder;
};

INSTANTIATE_TEST_SUITE_P(EveryKind, TablePack,
                         ::testing::Values(DbfKind::DBaseIII, DbfKind::DBaseIV, DbfKind::FoxPro2));

TEST_P(TablePack, RemovesDeletedRecordsKeepsEveryValueAndLeavesNoSpaceBehind) {
  const std::vector<Row> before = Snapshot(path);
  ASSERT_EQ(before.size(), 13u);
  const std::string oldTable = ReadWholeFile(path);
  const std::string oldMemo = ReadWholeFile(Memo());
  bool asked = false;
  PackOptions options;
  options.confirm = [&](const PackPlan& plan) {
    asked = true;
    EXPECT_EQ(plan.records, 13);
    EXPECT_EQ(plan.deleted, 4);
    EXPECT_TRUE(plan.hasMemo);
    EXPECT_EQ(plan.tableBytes, static_cast<int64_t>(oldTable.size()));
    EXPECT_EQ(plan.memoBytes, static_cast<int64_t>(oldMemo.size()));
    return true;
  };
  const PackOutcome outcome = PackTable(path, options);
  EXPECT_TRUE(asked);
  ASSERT_EQ(outcome.code, 0) << PackOutcomeText(outcome);
  EXPECT_TRUE(outcome.packed);

  EXPECT_EQ(Snapshot(path), Live(before));
  const std::string newTable = ReadWholeFile(path);
  const std::string newMemo = ReadWholeFile(Memo());
  EXPECT_EQ(outcome.plan.newTableBytes, static_cast<int64_t>(newTable.size()));
  EXPECT_EQ(outcome.plan.newMemoBytes, static_cast<int64_t>(newMemo.size()));
  EXPECT_EQ(outcome.plan.FreedBytes(), static_cast<int64_t>(oldTable.size() + oldMemo.size() -
                                                            newTable.size() - newMemo.size()));
  EXPECT_GT(outcome.plan.FreedBytes(), 0);
  // The header as it was but for its date and count; the descriptors whole.
  EXPECT_EQ(newTable.substr(0, 1), oldTable.substr(0, 1));
  EXPECT_EQ(testing::LE32At(newTable, 4), 9u);
  const size_t headerLength = static_cast<uint8_t>(oldTable[8]) | static_cast<uint8_t>(oldTable[9])
                                                                      << 8;
  EXPECT_EQ(newTable.substr(8, headerLength - 8), oldTable.substr(8, headerLength - 8));
  EXPECT_EQ(newTable.back(), '\x1A');

  // Nothing left to find: no lost blocks, no free chain, no leftovers.
  std::vector<CheckFinding> findings;
  const CheckResult check = CheckTable(path, [&](const CheckFinding& f) { findings.push_back(f); });
  EXPECT_EQ(check.problems + check.notes, 0) << (findings.empty() ? "" : findings[0].text);
  EXPECT_EQ(check.memos, outcome.plan.memos);
  // The old pair is the backup, byte for byte.
  EXPECT_EQ(outcome.tableBackup, folder.Path("t.bak"));
  EXPECT_EQ(outcome.memoBackup, folder.Path("t.tbk"));
  EXPECT_EQ(ReadWholeFile(folder.Path("t.bak")), oldTable);
  EXPECT_EQ(ReadWholeFile(folder.Path("t.tbk")), oldMemo);
  EXPECT_EQ(FolderFiles(folder.path()).size(), 4u);
  EXPECT_TRUE(ErrorRecorder::Reports().empty());
  EXPECT_EQ(PackOutcomeText(outcome).rfind("Compacted t.dbf: 4 deleted records removed, ", 0), 0u)
      << PackOutcomeText(outcome);

  // Again: nothing to free, nothing touched; without a backup, none made.
  const auto files = FolderFiles(folder.path());
  PackOptions noBackup;
  noBackup.backup = false;
  const PackOutcome again = PackTable(path, noBackup);
  EXPECT_EQ(again.code, 0);
  EXPECT_FALSE(again.packed);
  EXPECT_EQ(PackOutcomeText(again),
            "t.dbf has no deleted records and no memo space to free; it was left as it is.");
  EXPECT_EQ(FolderFiles(folder.path()), files);
}

// Something of the backup's name that a file cannot replace does not keep
// the table from its switch, in the packer or in the open that finishes it.
TEST_P(TablePack, AFolderInTheBackupsPlaceIsGivenUpNotTheSwitch) {
  const std::vector<Row> packed = Live(Snapshot(path));
  fs::create_directory(folder.Path("t.bak"));
  const PackOutcome outcome = PackTable(path);
  ASSERT_TRUE(outcome.packed) << PackOutcomeText(outcome);
  EXPECT_TRUE(outcome.backupLost);
  EXPECT_NE(PackOutcomeText(outcome).find("could not be kept as its backup"), std::string::npos);
  EXPECT_EQ(Snapshot(path), packed);
  EXPECT_TRUE(fs::is_directory(folder.Path("t.bak")));
  for (const auto& e : fs::directory_iterator(folder.path())) {
    EXPECT_EQ(e.path().string().find("-pack"), std::string::npos) << e.path();
  }
}

TEST_P(TablePack, ABackupIsReplacedOnlyWhenAskedForAndThePermissionsStay) {
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(Memo(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  WriteWholeFile(folder.Path("t.bak"), "an older backup");
  PackOptions options;
  options.backup = false;
  ASSERT_TRUE(PackTable(path, options).packed);
  EXPECT_EQ(ReadWholeFile(folder.Path("t.bak")), "an older backup");
  EXPECT_FALSE(fs::exists(folder.Path("t.tbk")));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(Memo()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Each refusal names what stopped it, in words, and leaves every file as it
// was and nothing new beside it.
TEST_P(TablePack, RefusalsLeaveTheFilesAsTheyWere) {
  const auto files = FolderFiles(folder.path());
  struct Case {
    const char* what;
    std::function<PackOutcome()> run;
    int32_t code;
    const char* says;
  } cases[] = {
      {"the table open in another program",
       [&] {
         testing::LockHolder holder({"hold-open", path, std::to_string(kSharedRead)});
         EXPECT_EQ(holder.answer(), "opened");
         return PackTable(path);
       },
       32, "t.dbf is open in another program, or in another window of this one. Close it there"},
      {"its memo file open in another program",
       [&] {
         testing::LockHolder holder({"hold-open", Memo(), std::to_string(kSharedReadWrite)});
         EXPECT_EQ(holder.answer(), "opened");
         return PackTable(path);
       },
       32, "is open in another program"},
      {"the confirm says no",
       [&] {
         PackOptions options;
         options.confirm = [](const PackPlan&) { return false; };
         return PackTable(path, options);
       },
       0, "Compacting was cancelled."},
      {"an import cut off",
       [&] {
         WriteWholeFile(path + "-journal", "a journal");
         const PackOutcome outcome = PackTable(path);
         fs::remove(path + "-journal");
         return outcome;
       },
       kErrLockConflict, "An import into the table is at work or was cut off"},
      {"a backup made read-only",
       [&] {
         WriteWholeFile(folder.Path("t.bak"), "kept");
         fs::permissions(folder.Path("t.bak"), fs::perms::owner_read);
         const PackOutcome outcome = PackTable(path);
         fs::remove(folder.Path("t.bak"));
         return outcome;
       },
       5, "t.bak cannot be changed"},
      {"a full disk",
       [&] {
         PackOutcome outcome;
         const int64_t code = platform::testing::UnderFileSizeLimit(
             static_cast<rlim_t>(ReadWholeFile(path).size() / 2),
             [&] { return static_cast<int64_t>(PackTable(path).code); });
         outcome.code = static_cast<int32_t>(code);
         return outcome;
       },
       112, "The disk is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PackOutcome outcome = c.run();
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_FALSE(outcome.packed);
    EXPECT_NE(PackOutcomeText(outcome).find(c.says), std::string::npos) << PackOutcomeText(outcome);
    if (c.code != 0) {
      EXPECT_NE(PackOutcomeText(outcome).find("Nothing was changed."), std::string::npos);
    }
    EXPECT_EQ(FolderFiles(folder.path()), files);
  }
}

// A memo that cannot be read whole stops the compacting, with its record:
// compacting never decides that a memo may go.
TEST(TablePackDamage, AMemoThatCannotBeReadStopsItWithItsRecord) {
  TempFolder folder;
  const std::string path = folder.Path("t.dbf");
  testing::TableFile t;
  t.version = 0x83;
  t.fields = {{"NAME", 'C', 4}, {"NOTES", 'M', 10}};
  t.records = {" one " + testing::MemoField(1), "*two " + testing::MemoField(1),
               " bad " + testing::MemoField(7)};
  WriteWholeFile(path, t.Build());
  WriteWholeFile(folder.Path("t.dbt"), testing::Dbase3MemoFile({"one"}));
  const auto files = FolderFiles(folder.path());
  const PackOutcome outcome = PackTable(path);
  EXPECT_EQ(outcome.code, kErrMemoBlock);
  EXPECT_EQ(outcome.record, 3);
  EXPECT_EQ(PackOutcomeText(outcome),
            "Record 3 cannot be kept whole: its memo in field NOTES at block 7 lies past the end "
            "of the memo file. dbftool check tells more. Nothing was changed.");
  EXPECT_EQ(FolderFiles(folder.path()), files);

  fs::remove(folder.Path("t.dbt"));
  EXPECT_EQ(PackTable(path).code, kErrFileNotFound);
  EXPECT_EQ(PackOutcomeText(PackTable(path)), "t.dbt does not exist. Nothing was changed.");
}

// A journal beside the table is acted on only when it names the switch of
// this table's own files, and only once no other program holds the table.
TEST(TablePackSwitch, AJournalMovesOnlyTheTablesFilesAndWaitsForTheTable) {
  TempFolder folder;
  const std::string path = folder.Path("t.dbf");
  testing::TableFile t;
  t.fields = {{"NAME", 'C', 4}};
  t.records = {" old"};
  WriteWholeFile(path, t.Build());
  t.records = {" new"};
  WriteWholeFile(PackedPath(path), t.Build());
  WriteWholeFile(folder.Path("notes.txt-pack"), "not the table's");
  WriteWholeFile(PackJournalPath(path),
                 "wareloom pack switch\nnotes.txt-pack\tnotes.txt\nt.dbf-pack\tt.dbf\nend\n");
  auto files = FolderFiles(folder.path());
  EXPECT_EQ(FinishInterruptedPack(path), 0) << "no journal of this table's: left alone";
  EXPECT_EQ(FolderFiles(folder.path()), files);

  WriteWholeFile(PackJournalPath(path), "wareloom pack switch\nt.dbf-pack\tt.dbf\nend\n");
  files = FolderFiles(folder.path());
  {
    testing::LockHolder holder({"hold-open", path, std::to_string(kSharedRead)});
    ASSERT_EQ(holder.answer(), "opened");
    ErrorRecorder recorder;
    DbfFile table(path, kSharedRead);
    EXPECT_EQ(table.lastError, 32) << "the packer may still be at work";
    EXPECT_EQ(FolderFiles(folder.path()), files);
  }
  DbfFile table(path, kSharedRead);
  ASSERT_TRUE(table.Activate());
  ASSERT_TRUE(table.GoToRecord(1));
  EXPECT_EQ(table.GetFieldText(1), "new ");
  EXPECT_FALSE(fs::exists(PackJournalPath(path)));
  EXPECT_FALSE(fs::exists(PackedPath(path)));
}

// Tables of other programs, each with a record deleted, compact to the same
// values and memos, check sound, and read in python3-dbfread.
TEST(TablePackPeer, TablesOfOtherProgramsKeepEveryValue) {
  const char* root = std::getenv("WARELOOM_PEER_FIXTURES");
  if (!root || !fs::is_directory(root)) GTEST_SKIP() << "no peer fixtures folder";
  const bool dbfread = std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") == 0;
  for (const char* name : {"infused-dbf/dbase_83", "infused-dbf/dbase_8b", "infused-dbf/dbase_30",
                           "infused-dbf/dbase_f5", "dbffile/vfp9_30_memo", "dbffile/vfp9_memo_bs1",
                           "infused-dbf/foxprodb/calls"}) {
    SCOPED_TRACE(name);
    TempFolder folder;
    const fs::path from = fs::path(root) / name;
    std::string table;
    for (const auto& e : fs::directory_iterator(from.parent_path())) {
      if (e.path().stem() != from.filename()) continue;
      const fs::path to = fs::path(folder.path()) / e.path().filename();
      fs::copy_file(e.path(), to);
      fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
      const std::string ext = e.path().extension().string();
      if (ext == ".dbf" || ext == ".DBF") table = to.string();
    }
    ASSERT_FALSE(table.empty());
    {
      DbfFile t(table, kSharedReadWrite);
      ASSERT_TRUE(t.Activate());
      ASSERT_TRUE(t.GoToRecord(2));
      ASSERT_TRUE(t.DeleteRecord());
    }
    const std::vector<Row> before = Snapshot(table);
    const PackOutcome outcome = PackTable(table);
    ASSERT_TRUE(outcome.packed) << PackOutcomeText(outcome);
    EXPECT_EQ(outcome.plan.deleted, 1);
    EXPECT_EQ(Snapshot(table), Live(before));
    std::vector<std::string> found;
    const CheckResult check =
        CheckTable(table, [&](const CheckFinding& f) { found.push_back(f.text); });
    EXPECT_EQ(check.problems + check.notes, 0) << (found.empty() ? "" : found[0]);
    if (dbfread) {
      const std::string command =
          "/usr/bin/python3 -c 'import dbfread, sys; "
          "sys.exit(len(list(dbfread.DBF(sys.argv[1], raw=True))) != " +
          std::to_string(Live(before).size()) + ")' " + table;
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
  }
}

// ---------------------------------------------------------------- kills

// Runs PackTable in a child that the fault switch kills at the nth call of
// `op`; true when it was killed, false when it ran to its end first.
bool PackKilledAt(const std::string& path, platform::FaultOp op, int nth) {
  const pid_t pid = fork();
  if (pid == 0) {
    platform::InjectStop(op, nth);
    const PackOutcome outcome = PackTable(path);
    _exit(outcome.code == 0 && outcome.packed ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the compacting failed instead of being killed";
    return false;
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  return true;
}

// Opens the table in a child that is killed at the nth rename of the
// switch it finishes.
void OpenKilledAtRename(const std::string& path, int nth) {
  const pid_t pid = fork();
  if (pid == 0) {
    platform::InjectStop(platform::FaultOp::kRename, nth);
    DbfFile table(path, kSharedRead);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST_P(TablePack, AKillAtAnyStepLeavesTheOldPairOrTheNewOne) {
  const std::vector<Row> old = Snapshot(path);
  const std::vector<Row> packed = Live(old);
  const auto original = FolderFiles(folder.path());
  const auto restore = [&] {
    for (const auto& e : fs::directory_iterator(folder.path())) fs::remove_all(e.path());
    for (const auto& [name, bytes] : original) WriteWholeFile(folder.Path(name), bytes);
  };
  using platform::FaultOp;
  int kills = 0, newPairs = 0;
  for (FaultOp op : {FaultOp::kCreate, FaultOp::kWrite, FaultOp::kFlush, FaultOp::kLink,
                     FaultOp::kRename, FaultOp::kRemove}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(::testing::Message() << "op " << static_cast<int>(op) << " call " << nth);
      restore();
      const bool killed = PackKilledAt(path, op, nth);
      if (killed && ReadPackJournalState(path) == PackJournalState::kSwitching) {
        // The switch was cut off: an open finishes it, and a kill in that
        // open too changes nothing the next open cannot finish.
        OpenKilledAtRename(path, 1);
      }
      const std::vector<Row> now = Snapshot(path);
      const bool isNew = now == packed;
      EXPECT_TRUE(isNew || now == old);
      EXPECT_NE(ReadPackJournalState(path), PackJournalState::kSwitching);
      // Sound, but for the files of a compacting cut off before its switch.
      const bool leftOver = ReadPackJournalState(path) == PackJournalState::kLeftOver;
      const CheckResult check = CheckTable(path, [](const CheckFinding&) {});
      EXPECT_EQ(check.code, 0);
      EXPECT_EQ(check.problems, leftOver ? 1 : 0);
      if (isNew) {
        ++newPairs;
        // A new pair comes with the old one as its backup.
        EXPECT_EQ(ReadWholeFile(folder.Path("t.bak")), original.at("t.dbf"));
        EXPECT_EQ(ReadWholeFile(folder.Path("t.tbk")),
                  original.at(std::string("t") + MemoExtension(GetParam())));
      } else {
        EXPECT_EQ(ReadWholeFile(path), original.at("t.dbf"));
        EXPECT_EQ(ReadWholeFile(Memo()), original.at(std::string("t") + MemoExtension(GetParam())));
      }
      if (!killed) break;
      ++kills;
      // What a cut-off compacting left is taken care of by the next one.
      ASSERT_EQ(PackTable(path).code, 0);
      EXPECT_EQ(Snapshot(path), packed);
      for (const auto& [name, bytes] : FolderFiles(folder.path())) {
        EXPECT_EQ(name.find("-pack"), std::string::npos) << name;
      }
    }
  }
  EXPECT_GT(kills, 15);
  EXPECT_GT(newPairs, 3);
}

}  // namespace
}  // namespace vestrel
