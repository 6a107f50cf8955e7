// Table locks seen from other processes: the regions of each lock protocol,
// a record or header held elsewhere, several programs appending at once, and
// a program killed in the middle of its appends.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/dbf/appender_test.h"
#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "engine/dbf/memo_file.h"
#include "engine/services/error_recorder_test.h"
#include "engine/services/lock_holder_test.h"
#include "engine/services/stepping_clock_test.h"
#include "engine/services/virtual_clock_test.h"
#include "platform/file_io.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using testing::Appender;
using testing::LockHolder;
using testing::TryLockElsewhere;

constexpr uint8_t kShared = platform::kAccessReadWrite | platform::kShareDenyNone;
constexpr int kLocked = 33;  // what another process's lock attempt answers

uint32_t Little32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

// A table of one 12-character field NAME: header 65 bytes, records 13.
constexpr int32_t kHeader = 65;
constexpr int32_t kRecord = 13;

void MakeTable(const std::string& path) {
  DbfCreator creator(path);
  creator.AddField("name", 'C', 12, 0);
}

void Fill(DbfFile& table, const std::string& name) {
  std::string text = name;
  text.resize(12, ' ');
  std::memcpy(table.recordBuffer.data() + 1, text.data(), 12);
}

std::string Name(DbfFile& table) {
  std::string text(reinterpret_cast<const char*>(table.recordBuffer.data()) + 1, 12);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

struct SharedTable {
  SharedTable(int records) {
    MakeTable(path);
    table = std::make_unique<DbfFile>(path, kShared);
    EXPECT_EQ(table->kindTag, kKindDbfFile);
    EXPECT_TRUE(table->Activate());
    for (int i = 1; i <= records; ++i) {
      Fill(*table, "r" + std::to_string(i));
      EXPECT_TRUE(table->AppendRecord());
    }
  }
  TempFolder dir;
  std::string path = dir.Path("shared.dbf");
  std::unique_ptr<DbfFile> table;
};

// Each protocol's record, append and table regions, seen from a second
// process: the bytes of the region are locked, the bytes beside it are not.
TEST(DbfLocking, ProtocolRegionsAreLockedWhereAnotherProcessLooks) {
  struct Case {
    uint8_t protocol;
    uint32_t record2;  // the region of record 2
    uint32_t append;
    uint32_t tableFirst, tableLast;
  };
  const uint32_t defaultRecord2 = 0x40000000u + kHeader + kRecord;
  const Case cases[] = {
      {0, defaultRecord2, 0x7FFFFFFE, 0x40000000, 0x7FFFFFFE},
      {1, 0xEFFFFFFC, 0xEFFFFFFF, 0x40000000, 0xEFFFFFFF},
      {2, 1000000002, 1000000000, 1000000000, 1999999999},
      {3, defaultRecord2, 0x7FFFFFFE, 0x40000000, 0x7FFFFFFE},
  };
  SharedTable t(3);
  DbfFile& table = *t.table;
  ASSERT_TRUE(table.lockingEnabled);
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.protocol));
    table.SetLockProtocol(c.protocol);
    ASSERT_TRUE(table.GoToRecord(2));

    ASSERT_TRUE(table.LockRecord());
    EXPECT_EQ(TryLockElsewhere(t.path, c.record2, 1), kLocked);
    EXPECT_EQ(TryLockElsewhere(t.path, c.record2 - 1, 1), 0);
    EXPECT_EQ(TryLockElsewhere(t.path, c.record2 + 1, 1), 0);
    ASSERT_TRUE(table.ReleaseLock());
    EXPECT_EQ(TryLockElsewhere(t.path, c.record2, 1), 0);

    ASSERT_TRUE(table.LockAppend());
    EXPECT_EQ(TryLockElsewhere(t.path, c.append, 1), kLocked);
    EXPECT_EQ(TryLockElsewhere(t.path, c.append - 1, 1), 0);
    ASSERT_TRUE(table.ReleaseLock());

    ASSERT_TRUE(table.LockTable());
    EXPECT_TRUE(table.fileLocked);
    EXPECT_EQ(TryLockElsewhere(t.path, c.tableFirst, 1), kLocked);
    EXPECT_EQ(TryLockElsewhere(t.path, c.tableLast, 1), kLocked);
    EXPECT_EQ(TryLockElsewhere(t.path, c.tableFirst - 1, 1), 0);
    EXPECT_EQ(TryLockElsewhere(t.path, c.tableLast + 1, 1), 0);
    ASSERT_TRUE(table.ReleaseLock());
    EXPECT_FALSE(table.fileLocked);
    EXPECT_EQ(TryLockElsewhere(t.path, c.tableFirst, 1), 0);
  }

  ASSERT_TRUE(table.LockWholeFile());
  EXPECT_EQ(TryLockElsewhere(t.path, 0, 1), kLocked);
  EXPECT_EQ(TryLockElsewhere(t.path, 0xFFFFFFFE, 1), kLocked);
  ASSERT_TRUE(table.ReleaseLock());
  EXPECT_EQ(TryLockElsewhere(t.path, 0, 1), 0);
}

TEST(DbfLocking, HeaderLockCoversTheHeaderOnceWhateverItsDepth) {
  SharedTable t(1);
  DbfFile& table = *t.table;
  EXPECT_EQ(table.LockHeader(true), 0);
  EXPECT_EQ(table.LockHeader(true), 0);
  EXPECT_EQ(table.headerLockDepth, 2);
  EXPECT_EQ(TryLockElsewhere(t.path, 31, 1), kLocked);
  EXPECT_EQ(TryLockElsewhere(t.path, 32, 1), 0);
  EXPECT_EQ(table.LockHeader(false), 0);
  EXPECT_EQ(TryLockElsewhere(t.path, 0, 1), kLocked);
  EXPECT_EQ(table.LockHeader(false), 0);
  EXPECT_EQ(table.headerLockDepth, 0);
  EXPECT_EQ(TryLockElsewhere(t.path, 0, 32), 0);
  // The header lock is held beside a range lock, not in its place.
  ASSERT_TRUE(table.GoToRecord(1));
  ASSERT_TRUE(table.LockRecord());
  EXPECT_EQ(table.LockHeader(true), 0);
  EXPECT_TRUE(table.rangeLocked);
  EXPECT_EQ(table.LockHeader(false), 0);
  EXPECT_TRUE(table.ReleaseLock());
}

TEST(DbfLocking, ARecordLockedElsewhereRefusesTheWriteWith33) {
  SharedTable t(3);
  DbfFile& table = *t.table;
  const std::string before = ReadWholeFile(t.path);
  {
    LockHolder other({"hold-lock", t.path, std::to_string(0x40000000u + kHeader + kRecord), "1"});
    ASSERT_EQ(other.answer(), "locked");
    ErrorRecorder recorder;
    testing::SteppingClock clock;
    ASSERT_TRUE(table.GoToRecord(2));
    Fill(table, "changed");
    EXPECT_FALSE(table.WriteRecord(2));
    ASSERT_EQ(ErrorRecorder::Reports().size(), 1u);
    EXPECT_EQ(ErrorRecorder::Reports()[0].code, 33);
    EXPECT_EQ(ErrorRecorder::Reports()[0].subcode, 1112);
    EXPECT_EQ(ReadWholeFile(t.path), before);
    // The lock taken is that of the record written, not of the current one.
    ASSERT_TRUE(table.GoToRecord(3));
    Fill(table, "changed");
    EXPECT_FALSE(table.WriteRecord(2));
    EXPECT_EQ(ErrorRecorder::Reports().size(), 2u);
    EXPECT_EQ(table.currentRecord, 3);
    EXPECT_EQ(ReadWholeFile(t.path), before);
    // Other records and appends are not in the way.
    ASSERT_TRUE(table.GoToRecord(3));
    Fill(table, "three");
    EXPECT_TRUE(table.WriteRecord(3));
    Fill(table, "four");
    EXPECT_TRUE(table.AppendRecord());
  }
  ASSERT_TRUE(table.GoToRecord(2));
  Fill(table, "changed");
  EXPECT_TRUE(table.WriteRecord(2));
  ASSERT_TRUE(table.GoToRecord(2));
  EXPECT_EQ(Name(table), "changed");
}

// The retry window runs its whole length on a virtual clock that only its
// own pauses move, while another process holds the header lock for real.
TEST(DbfLocking, AHeaderLockedElsewhereFailsTheAppendWith1201AfterTheRetryWindow) {
  SharedTable t(1);
  DbfFile& table = *t.table;
  const std::string before = ReadWholeFile(t.path);
  {
    LockHolder other({"hold-lock", t.path, "0", "32"});
    ASSERT_EQ(other.answer(), "locked");
    ErrorRecorder recorder;
    Fill(table, "late");
    testing::VirtualClock clock;
    EXPECT_FALSE(table.AppendRecord());
    EXPECT_GT(clock.elapsedMs(), LockRetrySeconds * 1000);
    ASSERT_EQ(ErrorRecorder::Reports().size(), 1u);
    EXPECT_EQ(ErrorRecorder::Reports()[0].code, 33);
    EXPECT_EQ(ErrorRecorder::Reports()[0].subcode, 1201);
    EXPECT_EQ(ReadWholeFile(t.path), before);
    EXPECT_EQ(table.headerLockDepth, 0);
    EXPECT_EQ(table.recordCount, 1);
  }
  Fill(table, "late");
  EXPECT_TRUE(table.AppendRecord());
  EXPECT_EQ(Little32(ReadWholeFile(t.path), 4), 2u);
}

// Two table objects on one path share one handle. The one that closes takes
// its table lock and its header lock with it; the other object and other
// programs can lock at once.
TEST(DbfLocking, ATableThatClosesReleasesItsLocksOnTheSharedHandle) {
  SharedTable t(2);
  DbfFile& first = *t.table;
  DbfFile second(t.path, kShared);
  ASSERT_TRUE(second.Activate());
  ASSERT_EQ(second.handle, first.handle);

  const uint32_t record1 = 0x40000000u + kHeader;
  ASSERT_TRUE(first.GoToRecord(1));
  ASSERT_TRUE(first.LockRecord());
  ASSERT_EQ(first.LockHeader(true), 0);
  ASSERT_EQ(TryLockElsewhere(t.path, record1, 1), kLocked);
  ASSERT_EQ(TryLockElsewhere(t.path, 0, 1), kLocked);
  ASSERT_TRUE(first.Close());
  EXPECT_FALSE(first.rangeLocked);
  EXPECT_EQ(first.headerLockDepth, 0);
  EXPECT_EQ(TryLockElsewhere(t.path, record1, 1), 0);
  EXPECT_EQ(TryLockElsewhere(t.path, 0, 1), 0);

  // The table lock in the same way.
  ASSERT_TRUE(first.Activate());
  ASSERT_TRUE(first.LockTable());
  ASSERT_EQ(TryLockElsewhere(t.path, 0x40000000, 1), kLocked);
  ASSERT_TRUE(first.Close());
  EXPECT_EQ(TryLockElsewhere(t.path, 0x40000000, 1), 0);

  ErrorRecorder recorder;
  ASSERT_TRUE(second.LockTable());
  EXPECT_EQ(TryLockElsewhere(t.path, 0x40000000, 1), kLocked);
  ASSERT_TRUE(second.ReleaseLock());
  Fill(second, "after");
  EXPECT_TRUE(second.AppendRecord());
  EXPECT_EQ(second.recordCount, 3);
  EXPECT_TRUE(ErrorRecorder::Reports().empty());
}

// The memo files of two tables on one path share one handle too: a memo
// file that closes while it holds the memo lock releases it first.
TEST(DbfLocking, AMemoFileThatClosesReleasesTheMemoLockOnTheSharedHandle) {
  TempFolder dir;
  const std::string path = dir.Path("memo.dbf");
  {
    DbfCreator creator(path);
    creator.AddField("name", 'C', 12, 0);
    creator.AddField("notes", 'M', 10, 0);
  }
  const std::string memoPath = dir.Path("memo.dbt");
  constexpr uint32_t kMemoLock = 0x7FFFFFFD;
  DbfFile first(path, kShared);
  DbfFile second(path, kShared);
  ASSERT_TRUE(first.Activate());
  ASSERT_TRUE(second.Activate());
  MemoFile* firstMemo = first.MemoOf(2);
  MemoFile* secondMemo = second.MemoOf(2);
  ASSERT_NE(firstMemo, nullptr);
  ASSERT_NE(secondMemo, nullptr);
  ASSERT_EQ(firstMemo->handle, secondMemo->handle);
  ASSERT_TRUE(firstMemo->LockMemo());
  ASSERT_EQ(TryLockElsewhere(memoPath, kMemoLock, 1), kLocked);
  ASSERT_TRUE(first.Close());
  EXPECT_EQ(TryLockElsewhere(memoPath, kMemoLock, 1), 0);
  ErrorRecorder recorder;
  ASSERT_TRUE(secondMemo->LockMemo());
  EXPECT_EQ(TryLockElsewhere(memoPath, kMemoLock, 1), kLocked);
  EXPECT_TRUE(secondMemo->Unlock());
  EXPECT_TRUE(ErrorRecorder::Reports().empty());
}

TEST(DbfLocking, SeveralProcessesAppendingAtOnceEachGetTheirOwnRecords) {
  constexpr int kProcesses = 4;
  constexpr int kEach = 150;
  SharedTable t(0);
  {
    std::vector<std::unique_ptr<Appender>> appenders;
    for (int p = 0; p < kProcesses; ++p) {
      appenders.push_back(std::make_unique<Appender>(t.path, "p" + std::to_string(p), kEach));
    }
    // This process appends among them too.
    for (int i = 1; i <= kEach; ++i) {
      Fill(*t.table, "me-" + std::to_string(i));
      ASSERT_TRUE(t.table->AppendRecord()) << i;
    }
    for (auto& a : appenders) EXPECT_EQ(a->Wait(), 0);
  }
  constexpr int kTotal = (kProcesses + 1) * kEach;
  const std::string bytes = ReadWholeFile(t.path);
  EXPECT_EQ(bytes.size(), size_t{kHeader + kTotal * kRecord + 1});
  EXPECT_EQ(Little32(bytes, 4), uint32_t{kTotal});
  EXPECT_EQ(bytes.back(), '\x1A');

  DbfFile reader(t.path, kShared);
  ASSERT_TRUE(reader.Activate());
  ASSERT_EQ(reader.recordCount, kTotal);
  std::map<std::string, int> seen;
  std::map<std::string, int> lastOfTag;
  for (int n = 1; n <= kTotal; ++n) {
    ASSERT_TRUE(reader.ReadRecord(n));
    const std::string name = Name(reader);
    ++seen[name];
    // Each program's own records keep their order.
    const std::string tag = name.substr(0, name.find('-'));
    const int i = std::stoi(name.substr(name.find('-') + 1));
    EXPECT_EQ(i, lastOfTag[tag] + 1) << name;
    lastOfTag[tag] = i;
  }
  EXPECT_EQ(seen.size(), size_t{kTotal});
  for (const auto& [name, times] : seen) EXPECT_EQ(times, 1) << name;
}

// Programs that open the table while another holds its header lock (as
// every append does) keep locking on: each of their records arrives once.
TEST(DbfLocking, ProgramsThatOpenWhileTheHeaderIsLockedElsewhereStillLock) {
  constexpr int kProcesses = 4;
  const int each = testing::StressCount(20000);
  SharedTable t(0);
  std::vector<std::unique_ptr<Appender>> appenders;
  {
    LockHolder header({"hold-lock", t.path, "0", "32"});
    ASSERT_EQ(header.answer(), "locked");
    for (int p = 0; p < kProcesses; ++p) {
      appenders.push_back(std::make_unique<Appender>(std::vector<std::string>{
          t.path, "h" + std::to_string(p), std::to_string(each), "--wait"}));
    }
    // Each has opened (and probed) while the header lock is held. Their first
    // appends wait in the retry window, a little before it is let go.
    for (auto& a : appenders) ASSERT_EQ(a->ReadLine(), "opened held elsewhere");
    for (auto& a : appenders) a->Go();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (auto& a : appenders) EXPECT_EQ(a->Wait(), 0);

  const int total = kProcesses * each;
  const std::string bytes = ReadWholeFile(t.path);
  EXPECT_EQ(bytes.size(), size_t{kHeader} + size_t(total) * kRecord + 1);
  EXPECT_EQ(Little32(bytes, 4), uint32_t(total));
  std::map<std::string, int> seen;
  for (int n = 0; n < total; ++n) {
    std::string name = bytes.substr(kHeader + n * kRecord + 1, 12);
    ++seen[name.substr(0, name.find(' '))];
  }
  EXPECT_EQ(seen.size(), size_t(total));
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 1; i <= each; ++i) {
      EXPECT_EQ(seen["h" + std::to_string(p) + "-" + std::to_string(i)], 1) << p << " " << i;
    }
  }
}

// A table opened while another program holds the whole file or the table
// lock keeps locking on, so its appends wait for that lock and are refused
// instead of writing into the locked table.
TEST(DbfLocking, ATableOpenedWhileAnotherProgramLocksItDoesNotWriteIntoIt) {
  struct Case {
    const char* what;
    std::string offset, length;
    int32_t subcode;
  } cases[] = {
      {"whole file", "0", "0xFFFFFFFF", 1201},
      {"table lock", "0x40000000", "0x3FFFFFFF", 1112},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SharedTable t(1);
    t.table.reset();
    const std::string before = ReadWholeFile(t.path);
    LockHolder other({"hold-lock", t.path, c.offset, c.length});
    ASSERT_EQ(other.answer(), "locked");
    ErrorRecorder recorder;
    testing::SteppingClock clock;
    DbfFile late(t.path, kShared);
    ASSERT_TRUE(late.Activate());
    EXPECT_TRUE(late.lockingEnabled);
    Fill(late, "late");
    EXPECT_FALSE(late.AppendRecord());
    ASSERT_EQ(ErrorRecorder::Reports().size(), 1u);
    EXPECT_EQ(ErrorRecorder::Reports()[0].code, 33);
    EXPECT_EQ(ErrorRecorder::Reports()[0].subcode, c.subcode);
    EXPECT_EQ(ReadWholeFile(t.path), before);
  }
}

TEST(DbfLocking, AProcessKilledWhileAppendingLeavesATableThatOpensAndReads) {
  SharedTable t(0);
  {
    Appender victim(t.path, "k", 0);
    ASSERT_EQ(victim.ReadLine(), "opened free");
    ASSERT_EQ(victim.ReadLine(), "appending");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    victim.Kill();
  }
  const std::string bytes = ReadWholeFile(t.path);
  ASSERT_GT(bytes.size(), size_t{kHeader});
  DbfFile reader(t.path, kShared);
  ASSERT_EQ(reader.kindTag, kKindDbfFile);
  ASSERT_TRUE(reader.Activate());
  const int32_t count = reader.recordCount;
  ASSERT_GE(count, 1);
  // The header may lag the records by the one append that was cut off.
  const uint32_t headerCount = Little32(bytes, 4);
  EXPECT_TRUE(headerCount == uint32_t(count) || headerCount + 1 == uint32_t(count)) << headerCount;
  for (int n = 1; n <= count; ++n) {
    ASSERT_TRUE(reader.ReadRecord(n)) << n;
    EXPECT_EQ(Name(reader), "k-" + std::to_string(n));
    EXPECT_FALSE(reader.IsDeleted());
  }
  // Appending goes on, and the header is right again.
  Fill(reader, "after");
  ASSERT_TRUE(reader.AppendRecord());
  EXPECT_EQ(reader.recordCount, count + 1);
  EXPECT_EQ(Little32(ReadWholeFile(t.path), 4), uint32_t(count + 1));
  ASSERT_TRUE(reader.ReadRecord(count + 1));
  EXPECT_EQ(Name(reader), "after");
}

}  // namespace
}  // namespace vestrel
