// A memo rewrite stopped by a kill at each of its writes, for the three memo
// kinds and both ways in (a text through SaveMemo, bytes through
// WriteMemoData): the record then reads its old memo or its new one, whole;
// the other records keep theirs; and the table takes the next rewrite without
// it landing on a memo still in use (a free chain or a next-free block left
// pointing at live blocks would show there).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "engine/dbf/memo_file.h"
#include "engine/dbf/stopped_child_test.h"
#include "engine/services/error_recorder_test.h"
#include "platform/fault_injection.h"
#include "platform/file_io.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::TempFolder;
using testing::kChildKilled;
using testing::RunStoppableChild;

constexpr uint8_t kShared = platform::kAccessReadWrite | platform::kShareDenyNone;
constexpr int32_t kNotes = 2;  // the memo field

// Printable bytes that no memo kind ends a memo at.
std::string Memo(char letter, size_t length) {
  std::string bytes;
  for (size_t i = 0; bytes.size() < length; ++i) {
    bytes += i % 61 == 60 ? '\n' : static_cast<char>(letter + i % 7);
  }
  return bytes;
}

// Record 2's memo before and after the rewrite: the new one fits the old
// one's blocks, so that a rewrite in place could go over it, and each is
// written in more than one piece, so that a kill can stop such a rewrite
// half-way.
const std::string kOld = Memo('a', 40000);
const std::string kNew = Memo('n', 39000);
const std::string kFirst = Memo('f', 40);
const std::string kThird = Memo('t', 90);
const std::string kLater = Memo('l', 1500);

struct Case {
  const char* what;
  DbfKind kind;
  bool binary;  // WriteMemoData, else SetText and SaveMemo
};
const Case kCases[] = {
    {"dBASE III text", DbfKind::DBaseIII, false}, {"dBASE III data", DbfKind::DBaseIII, true},
    {"dBASE IV text", DbfKind::DBaseIV, false},   {"dBASE IV data", DbfKind::DBaseIV, true},
    {"FoxPro text", DbfKind::FoxPro2, false},     {"FoxPro data", DbfKind::FoxPro2, true},
};

bool WriteMemo(DbfFile& table, const Case& c, const std::string& memo) {
  if (c.binary) {
    return table.WriteMemoData(kNotes, memo.data(), static_cast<int32_t>(memo.size())) > 0;
  }
  MemoFile* file = table.MemoOf(kNotes);
  return file && file->SetText(memo) && table.SaveMemo(kNotes);
}

std::string ReadMemo(DbfFile& table, int32_t record) {
  if (!table.GoToRecord(record)) return "<no record>";
  int32_t size = table.MemoDataSize(kNotes);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0 && !table.ReadMemoData(kNotes, bytes.data(), &size)) return "<unreadable>";
  bytes.resize(static_cast<size_t>(size));
  return bytes;
}

// Three records with memos; in the dBASE IV file the third record's first
// memo (larger than the new one) has gone back to the free chain, so that the rewrite
// takes part of a free run and leaves the rest in the chain.
void MakeTable(const std::string& path, const Case& c) {
  {
    DbfCreator creator(path, c.kind);
    creator.AddField("id", 'C', 4, 0);
    creator.AddField("notes", 'M', 10, 0);
  }
  DbfFile table(path, kShared);
  ASSERT_TRUE(table.Activate());
  const std::string memos[] = {kFirst, kOld, Memo('x', 45000)};
  for (int i = 0; i < 3; ++i) {
    table.BlankRecord();
    table.PutFieldText(1, "r" + std::to_string(i + 1));
    ASSERT_TRUE(WriteMemo(table, c, memos[i]));
    ASSERT_TRUE(table.AppendRecord());
  }
  ASSERT_TRUE(WriteMemo(table, c, kThird));
  ASSERT_TRUE(table.WriteCurrentRecord());
}

// The rewrite of record 2, stopped at the nth write when `nth` is above 0.
int Rewrite(const std::string& path, const Case& c, int nth) {
  DbfFile table(path, kShared);
  if (!table.Activate() || !table.GoToRecord(2)) return 10;
  if (nth > 0) platform::InjectStop(platform::FaultOp::kWrite, nth);
  const bool written = WriteMemo(table, c, kNew) && table.WriteCurrentRecord();
  platform::ClearFaults();
  return written ? 0 : 11;
}

TEST(MemoKill, ARewriteKilledAtAnyWriteLeavesTheOldMemoOrTheNewOneWhole) {
  ErrorRecorder recorder;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    int killed = 0;
    bool completed = false;
    for (int nth = 1; nth < 64 && !completed; ++nth) {
      SCOPED_TRACE(::testing::Message() << "stopped at write " << nth);
      TempFolder folder;
      const std::string path = folder.Path("memos.dbf");
      MakeTable(path, c);
      const int outcome = RunStoppableChild([&] { return Rewrite(path, c, nth); });
      ASSERT_TRUE(outcome == 0 || outcome == kChildKilled) << outcome;
      completed = outcome == 0;
      killed += outcome == kChildKilled;

      DbfFile table(path, kShared);
      ASSERT_TRUE(table.Activate());
      ASSERT_EQ(table.recordCount, 3);
      const std::string second = ReadMemo(table, 2);
      EXPECT_TRUE(second == kOld || second == kNew) << second.substr(0, 80);
      if (completed) {
        EXPECT_EQ(second, kNew);
      }
      EXPECT_EQ(ReadMemo(table, 1), kFirst);
      EXPECT_EQ(ReadMemo(table, 3), kThird);

      // The next rewrite takes blocks that no record uses.
      ASSERT_TRUE(table.GoToRecord(1));
      ASSERT_TRUE(WriteMemo(table, c, kLater));
      ASSERT_TRUE(table.WriteCurrentRecord());
      EXPECT_EQ(ReadMemo(table, 1), kLater);
      EXPECT_EQ(ReadMemo(table, 2), second);
      EXPECT_EQ(ReadMemo(table, 3), kThird);
    }
    EXPECT_TRUE(completed) << "the rewrite ends within the writes tried";
    EXPECT_GE(killed, 2) << "the memo, the record and the header are separate writes";
  }
  EXPECT_TRUE(ErrorRecorder::Reports().empty()) << ErrorRecorder::Reports()[0].code;
}

}  // namespace
}  // namespace vestrel
