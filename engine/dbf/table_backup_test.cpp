// The backup kept before a table is replaced: names, memo files, a full disk
// at each step and a table that another program holds open.
#include "engine/dbf/table_backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/services/disk_file.h"
#include "engine/services/lock_holder_test.h"
#include "platform/fault_injection.h"
#include "platform/file_size_limit_test.h"
#include "platform/os_error.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A table's bytes: its version byte, then a body of `size` bytes.
std::string TableBytes(uint8_t version, size_t size) {
  std::string bytes(size, 'r');
  bytes[0] = static_cast<char>(version);
  return bytes;
}

TEST(TableBackup, TheTableAndItsMemoFileAreCopiedBesideItInTheCaseOfItsName) {
  struct Case {
    const char* what;
    const char* table;
    uint8_t version;
    const char* memo;   // the memo file written beside the table, "" for none
    const char* asked;  // the name the caller gives
    const char* bak;
    const char* tbk;  // "" when no memo backup is made
  } cases[] = {
      {"no memo", "catalog.dbf", 0x03, "", "catalog.dbf", "catalog.bak", ""},
      {"a name in another case", "catalog.dbf", 0x03, "", "CATALOG.DBF", "catalog.bak", ""},
      {"dBASE III memo", "ORDERS.DBF", 0x83, "ORDERS.DBT", "ORDERS.DBF", "ORDERS.BAK",
       "ORDERS.TBK"},
      {"dBASE IV memo", "notes.dbf", 0x8B, "notes.dbt", "notes.dbf", "notes.bak", "notes.tbk"},
      {"FoxPro memo", "stock.dbf", 0xF5, "stock.fpt", "stock.dbf", "stock.bak", "stock.tbk"},
      {"a memo file that is missing", "lost.dbf", 0x83, "", "lost.dbf", "lost.bak", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string table = TableBytes(c.version, 700);
    const std::string memo(1025, 'm');
    WriteWholeFile(folder.Path(c.table), table);
    if (*c.memo) WriteWholeFile(folder.Path(c.memo), memo);
    // An older backup is replaced whole.
    WriteWholeFile(folder.Path(c.bak), "an older, longer backup of the table" + table);
    TableBackup made;
    ASSERT_EQ(BackUpTable(folder.Path(c.asked), &made), 0);
    EXPECT_EQ(made.table, folder.Path(c.bak));
    EXPECT_EQ(ReadWholeFile(folder.Path(c.bak)), table);
    EXPECT_EQ(ReadWholeFile(folder.Path(c.table)), table) << "the table is not changed";
    if (*c.tbk) {
      EXPECT_EQ(made.memo, folder.Path(c.tbk));
      EXPECT_EQ(ReadWholeFile(folder.Path(c.tbk)), memo);
    } else {
      EXPECT_EQ(made.memo, "");
    }
    std::vector<std::string> expected = {c.table, c.bak};
    if (*c.memo) expected.push_back(c.memo);
    if (*c.tbk) expected.push_back(c.tbk);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(folder.path()), expected) << "no temporary file is left";
  }
}

// A full disk at any step leaves the table as it was, and each older backup
// as it was or whole.
class TableBackupFailure : public ::testing::Test {
 protected:
  TableBackupFailure() {
    WriteWholeFile(folder.Path("t.dbf"), table);
    WriteWholeFile(folder.Path("t.dbt"), memo);
    WriteWholeFile(folder.Path("t.bak"), "older table backup");
    WriteWholeFile(folder.Path("t.tbk"), "older memo backup");
  }
  ~TableBackupFailure() override { platform::ClearFaults(); }
  void ExpectTableAndOlderBackups(bool memoBackedUp) {
    EXPECT_EQ(ReadWholeFile(folder.Path("t.dbf")), table);
    EXPECT_EQ(ReadWholeFile(folder.Path("t.dbt")), memo);
    EXPECT_EQ(ReadWholeFile(folder.Path("t.bak")), "older table backup");
    EXPECT_EQ(ReadWholeFile(folder.Path("t.tbk")), memoBackedUp ? memo : "older memo backup");
    EXPECT_EQ(Entries(folder.path()),
              (std::vector<std::string>{"t.bak", "t.dbf", "t.dbt", "t.tbk"}));
  }

  TempFolder folder;
  const std::string table = TableBytes(0x83, 2000);
  const std::string memo = std::string(1024, 'm');
};

TEST_F(TableBackupFailure, AFullDiskAtAnyStepLeavesTheTableAndTheOlderBackup) {
  const struct {
    const char* what;
    platform::FaultOp op;
    int nth;
    bool memoBackedUp;
  } faults[] = {
      {"the memo backup's file", platform::FaultOp::kCreate, 1, false},
      {"the memo backup's write", platform::FaultOp::kWrite, 1, false},
      {"the memo backup's sync", platform::FaultOp::kFlush, 1, false},
      {"the table backup's file", platform::FaultOp::kCreate, 2, true},
      {"the table backup's write", platform::FaultOp::kWrite, 2, true},
      {"the table backup's sync", platform::FaultOp::kFlush, 3, true},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.what);
    platform::InjectFault(f.op, f.nth, platform::kErrorDiskFull);
    TableBackup made;
    EXPECT_EQ(BackUpTable(folder.Path("t.dbf"), &made), platform::kErrorDiskFull);
    platform::ClearFaults();
    EXPECT_EQ(made.failed, folder.Path(f.memoBackedUp ? "t.bak" : "t.tbk"));
    EXPECT_EQ(made.table, "");
    ExpectTableAndOlderBackups(f.memoBackedUp);
    WriteWholeFile(folder.Path("t.tbk"), "older memo backup");
  }

  // A real limit on the files' size: the memo's backup fits, the table's not.
  for (rlim_t limit : {rlim_t{0}, rlim_t{1024}, rlim_t{1999}}) {
    SCOPED_TRACE(limit);
    const int64_t code = platform::testing::UnderFileSizeLimit(
        limit, [&]() -> int64_t { return BackUpTable(folder.Path("t.dbf")); });
    EXPECT_EQ(code, platform::kErrorDiskFull);
    ExpectTableAndOlderBackups(limit >= 1024);
    WriteWholeFile(folder.Path("t.tbk"), "older memo backup");
  }
}

// A table that another program has open may be written meanwhile: no copy
// of it is whole. Refused before any backup is touched.
TEST_F(TableBackupFailure, ATableOrMemoFileOpenElsewhereIsRefusedBeforeAnyBackupIsTouched) {
  for (const char* held : {"t.dbf", "t.dbt"}) {
    SCOPED_TRACE(held);
    testing::LockHolder other({"hold-open", folder.Path(held), std::to_string(0x42)});
    ASSERT_EQ(other.answer(), "opened");
    TableBackup made;
    EXPECT_EQ(BackUpTable(folder.Path("t.dbf"), &made), platform::kErrorSharingViolation);
    EXPECT_EQ(made.failed, folder.Path(held));
    ExpectTableAndOlderBackups(false);
  }
  {
    // Another dataset of this program holds it as well.
    DiskFile own(folder.Path("t.dbf"), platform::kAccessReadWrite | platform::kShareDenyNone);
    ASSERT_TRUE(own.Open());
    EXPECT_EQ(BackUpTable(folder.Path("t.dbf")), platform::kErrorSharingViolation);
    ExpectTableAndOlderBackups(false);
  }

  // A backup that may not be replaced, or that is the table itself.
  chmod(folder.Path("t.bak").c_str(), 0444);
  TableBackup made;
  EXPECT_EQ(BackUpTable(folder.Path("t.dbf"), &made), platform::kErrorAccessDenied);
  EXPECT_EQ(made.failed, folder.Path("t.bak"));
  chmod(folder.Path("t.bak").c_str(), 0644);
  ExpectTableAndOlderBackups(true);
  unlink(folder.Path("t.bak").c_str());
  ASSERT_EQ(symlink("t.dbf", folder.Path("t.bak").c_str()), 0);
  EXPECT_EQ(BackUpTable(folder.Path("t.dbf")), platform::kErrorAccessDenied);
  EXPECT_EQ(ReadWholeFile(folder.Path("t.dbf")), table);

  EXPECT_EQ(BackUpTable(folder.Path("missing.dbf")), platform::kErrorFileNotFound);
}

}  // namespace
}  // namespace vestrel
