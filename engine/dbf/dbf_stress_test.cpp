// Stress of the table and memo locks between programs, for each table kind:
// sixteen programs append at once, with and without memos, while a
// seventeenth takes and lets go of the header and table locks; and rounds of
// appending programs killed at random moments. Counts scale with
// WARELOOM_STRESS_SCALE (appender_test.h).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/dbf/append_pattern_test.h"
#include "engine/dbf/appender_test.h"
#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "engine/services/error_recorder_test.h"
#include "platform/file_io.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using testing::Appender;
using testing::AppenderTag;
using testing::MemoBytes;
using testing::MemoLength;
using testing::StressCount;

constexpr uint8_t kShared = platform::kAccessReadWrite | platform::kShareDenyNone;
constexpr int32_t kNameWidth = 12;
constexpr int32_t kMemoField = 2;

uint32_t Little32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

// NAME C 12 and NOTES M: a table of the kind with its memo file.
void MakeTable(const std::string& path, DbfKind kind) {
  DbfCreator creator(path, kind);
  creator.AddField("name", 'C', kNameWidth, 0);
  creator.AddField("notes", 'M', 10, 0);
}

std::string Name(DbfFile& table) {
  std::string text(reinterpret_cast<const char*>(table.recordBuffer.data()) + 1, kNameWidth);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string Memo(DbfFile& table) {
  std::vector<char> buffer(4096);
  int32_t size = static_cast<int32_t>(buffer.size());
  if (!table.ReadMemoData(kMemoField, buffer.data(), &size)) return "<no memo file>";
  return std::string(buffer.data(), static_cast<size_t>(size));
}

// Checks the records of the table from record `first` on: each name is one
// that an appender gives, met once, and each memo is the one that appender
// wrote with it. Answers the names seen.
std::map<std::string, int> CheckRecords(DbfFile& table, int32_t first = 1) {
  std::map<std::string, int> seen;
  for (int32_t n = first; n <= table.recordCount; ++n) {
    if (!table.ReadRecord(n)) {
      ADD_FAILURE() << "record " << n << " of " << table.recordCount << " does not read";
      break;
    }
    const std::string name = Name(table);
    const size_t dash = name.find('-');
    if (dash == std::string::npos) continue;  // one this test appended itself
    const std::string tag = name.substr(0, dash);
    const long i = std::stol(name.substr(dash + 1));
    if (++seen[name] != 1) ADD_FAILURE() << name << " twice";
    const std::string memo = Memo(table);
    if (memo != MemoBytes(tag, i)) {
      ADD_FAILURE() << name << ": memo of " << memo.size() << " bytes, " << MemoLength(tag, i)
                    << " written";
    }
  }
  return seen;
}

const char* KindName(DbfKind kind) {
  switch (kind) {
    case DbfKind::DBaseIII:
      return "DBaseIII";
    case DbfKind::DBaseIV:
      return "DBaseIV";
    case DbfKind::FoxPro2:
      return "FoxPro2";
  }
  return "";
}

class AppendStress : public ::testing::TestWithParam<DbfKind> {};

}  // namespace

// The kind by name in test listings.
void PrintTo(DbfKind kind, std::ostream* out) { *out << KindName(kind); }

namespace {

// Sixteen programs append at once, every other one with memos of every
// length from 1 to 1,600 bytes, while a seventeenth keeps taking and letting
// go of the header lock and the table lock: every record arrives exactly
// once, counted in the header, with its own memo.
TEST_P(AppendStress, SixteenProgramsAppendWhileASeventeenthTakesTheHeaderAndTableLocks) {
  constexpr int kProcesses = 16;
  const int each = StressCount(2000);
  TempFolder dir;
  const std::string path = dir.Path("stress.dbf");
  MakeTable(path, GetParam());
  {
    Appender cycler({path, "--cycle-locks"});
    ASSERT_EQ(cycler.ReadLine(), "cycling");
    std::vector<std::unique_ptr<Appender>> appenders;
    for (int p = 0; p < kProcesses; ++p) {
      appenders.push_back(std::make_unique<Appender>(path, AppenderTag(p), each, true));
    }
    for (auto& a : appenders) EXPECT_EQ(a->Wait(), 0);
    cycler.Kill();
  }

  const int total = kProcesses * each;
  const std::string bytes = ReadWholeFile(path);
  ErrorRecorder recorder;
  DbfFile table(path, kShared);
  ASSERT_EQ(table.kindTag, kKindDbfFile);
  ASSERT_TRUE(table.Activate());
  ASSERT_EQ(table.recordCount, total);
  EXPECT_EQ(Little32(bytes, 4), uint32_t(total));
  EXPECT_EQ(bytes.size(), size_t(table.headerLength) + size_t(total) * table.recordLength + 1);
  const std::map<std::string, int> seen = CheckRecords(table);
  EXPECT_EQ(seen.size(), size_t(total));
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 1; i <= each; ++i) {
      const std::string name = AppenderTag(p) + "-" + std::to_string(i);
      if (seen.count(name) != 1) ADD_FAILURE() << name << " missing";
    }
  }
  EXPECT_TRUE(ErrorRecorder::Reports().empty());
}

// Appending programs killed at random moments, in the middle of a record or
// a memo, 30 rounds on one table of each kind: after each round the table
// opens, every record in it is whole with its memo, and it takes new records
// and memos.
TEST_P(AppendStress, ProgramsKilledAtRandomMomentsLeaveATableThatOpensAndTakesRecordsAndMemos) {
  constexpr int kRounds = 30;
  constexpr int kPerRound = 3;
  const unsigned seed = 20261218u + static_cast<unsigned>(GetParam());
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  TempFolder dir;
  const std::string path = dir.Path("killed.dbf");
  MakeTable(path, GetParam());
  int32_t ownRecords = 0;
  int32_t checked = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      std::vector<std::unique_ptr<Appender>> victims;
      for (int j = 0; j < kPerRound; ++j) {
        // Even numbers: programs that write memos.
        const int p = 2 * (round * kPerRound + j);
        victims.push_back(std::make_unique<Appender>(path, AppenderTag(p), 0, true));
      }
      for (auto& v : victims) {
        ASSERT_EQ(v->ReadLine().rfind("opened", 0), 0u);
        ASSERT_EQ(v->ReadLine(), "appending");
      }
      for (auto& v : victims) {
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        v->Kill();
      }
    }

    ErrorRecorder recorder;
    DbfFile table(path, kShared);
    ASSERT_EQ(table.kindTag, kKindDbfFile);
    ASSERT_TRUE(table.Activate());
    const int32_t count = table.recordCount;
    const std::string bytes = ReadWholeFile(path);
    // At most the end mark is missing after a kill; the header may lag the
    // records by the appends that were cut off.
    const size_t records = size_t(table.headerLength) + size_t(count) * table.recordLength;
    EXPECT_TRUE(bytes.size() == records || bytes.size() == records + 1) << bytes.size();
    EXPECT_LE(Little32(bytes, 4), uint32_t(count));
    // The records of this round; those of earlier rounds once at the end.
    CheckRecords(table, checked + 1);

    // New records and memos go in and read back.
    std::memset(table.recordBuffer.data() + 1, ' ', table.recordBuffer.size() - 2);
    const std::string own = "own" + std::to_string(round);
    std::memcpy(table.recordBuffer.data() + 1, own.data(), own.size());
    const std::string memo(1 + random() % 1600, static_cast<char>('a' + round % 26));
    ASSERT_GT(table.WriteMemoData(kMemoField, memo.data(), static_cast<int32_t>(memo.size())), 0);
    ASSERT_TRUE(table.AppendRecord());
    ++ownRecords;
    ASSERT_TRUE(table.ReadRecord(count + 1));
    EXPECT_EQ(Name(table), own);
    EXPECT_EQ(Memo(table), memo);
    checked = count + 1;
    ASSERT_TRUE(table.Close());
    EXPECT_EQ(Little32(ReadWholeFile(path), 4), uint32_t(count + 1));
    EXPECT_TRUE(ErrorRecorder::Reports().empty());
  }
  DbfFile table(path, kShared);
  ASSERT_TRUE(table.Activate());
  const std::map<std::string, int> seen = CheckRecords(table);
  EXPECT_EQ(seen.size() + size_t(ownRecords), size_t(table.recordCount));
}

INSTANTIATE_TEST_SUITE_P(AllKinds, AppendStress,
                         ::testing::Values(DbfKind::DBaseIII, DbfKind::DBaseIV, DbfKind::FoxPro2),
                         [](const ::testing::TestParamInfo<DbfKind>& info) {
                           return std::string(KindName(info.param));
                         });

}  // namespace
}  // namespace vestrel
