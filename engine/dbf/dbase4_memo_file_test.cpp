#include "engine/dbf/dbase4_memo_file.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "engine/dbf/memo_fixture_test.h"
#include "engine/services/error_codes.h"
#include "engine/services/stepping_clock_test.h"
#include "platform/fault_injection.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;
using testing::FileSizeLimit;
using testing::FreshDbase4;
using testing::kMemoReadWrite;
using testing::kMemoShared;
using testing::LE32;
using testing::LE32At;
using testing::ReportingOwner;

class Dbase4Memo : public ::testing::Test {
 protected:
  void Open(const std::string& bytes) {
    WriteWholeFile(path, bytes);
    owner.reports.clear();
    memo = std::make_unique<Dbase4MemoFile>(&owner, folder.Path("t.dbf"), 0x8B, kMemoReadWrite);
  }
  int32_t Write(const std::string& text, int32_t block = 0) {
    EXPECT_TRUE(memo->SetText(text));
    return memo->WriteMemo(block);
  }
  TempFolder folder;
  std::string path = folder.Path("t.dbt");
  ReportingOwner owner;
  std::unique_ptr<Dbase4MemoFile> memo;
};

TEST_F(Dbase4Memo, NewFileIsMadeOneBlockLongAndTakesMemosAtItsEnd) {
  Open(FreshDbase4());
  ASSERT_TRUE(memo->Opened());
  EXPECT_EQ(memo->blockSize, 512);
  std::string file = ReadWholeFile(path);
  ASSERT_EQ(file.size(), 512u);
  EXPECT_EQ(file.substr(0, 24), FreshDbase4());
  EXPECT_EQ(file.substr(24), std::string(488, '\0'));

  EXPECT_EQ(Write("hello"), 1);
  file = ReadWholeFile(path);
  EXPECT_EQ(LE32At(file, 0), 2u);
  EXPECT_EQ(file.substr(512, 13), std::string("\xFF\xFF\x08\x00", 4) + LE32(13) + "hello");
  ASSERT_TRUE(memo->ReadMemo(1));
  EXPECT_EQ(memo->Text(), "hello");
  EXPECT_EQ(memo->MemoSize(1), 5);
  // A rewrite goes to new blocks and only then gives the old ones back, so
  // that a write that fails leaves the old memo whole.
  EXPECT_EQ(Write("hello again", 1), 2);
  file = ReadWholeFile(path);
  EXPECT_EQ(LE32At(file, 0), 1u);
  EXPECT_EQ(LE32At(file, 512), 3u);
  EXPECT_EQ(LE32At(file, 516), 1u);
  EXPECT_EQ(file.size(), 3u * 512);
  // The next rewrite takes the freed run.
  EXPECT_EQ(Write("hello once more", 2), 1);
  EXPECT_EQ(LE32At(ReadWholeFile(path), 0), 2u);
  EXPECT_TRUE(owner.reports.empty());
}

TEST_F(Dbase4Memo, FreedRunIsTakenFirstFitAndItsRestStaysInTheChain) {
  Open(FreshDbase4());
  for (int32_t b = 1; b <= 4; ++b) ASSERT_EQ(Write("m" + std::to_string(b)), b);
  ASSERT_EQ(Write(std::string(1200, 'x')), 5);  // three blocks: 5-7
  ASSERT_EQ(Write("last"), 8);
  ASSERT_TRUE(memo->FreeBlocks(5));
  std::string file = ReadWholeFile(path);
  EXPECT_EQ(LE32At(file, 0), 5u);
  EXPECT_EQ(LE32At(file, 5 * 512), 9u);
  EXPECT_EQ(LE32At(file, 5 * 512 + 4), 3u);

  EXPECT_EQ(Write("small"), 5);
  file = ReadWholeFile(path);
  EXPECT_EQ(LE32At(file, 0), 6u);
  EXPECT_EQ(LE32At(file, 6 * 512), 9u);
  EXPECT_EQ(LE32At(file, 6 * 512 + 4), 2u);
  // Too big for the 2-block run: it goes to the end, the chain stays.
  EXPECT_EQ(Write(std::string(1100, 'y')), 9);
  file = ReadWholeFile(path);
  EXPECT_EQ(LE32At(file, 0), 6u);
  EXPECT_EQ(LE32At(file, 6 * 512), 12u);
  // A memo that grows moves to the first run that fits, then gives its old
  // blocks back.
  EXPECT_EQ(Write(std::string(900, 'z'), 5), 6);
  file = ReadWholeFile(path);
  EXPECT_EQ(LE32At(file, 0), 5u);
  EXPECT_EQ(LE32At(file, 5 * 512), 12u);
  EXPECT_EQ(LE32At(file, 5 * 512 + 4), 1u);
  ASSERT_TRUE(memo->ReadMemo(8));
  EXPECT_EQ(memo->Text(), "last");
  EXPECT_TRUE(owner.reports.empty());
}

TEST_F(Dbase4Memo, DamagedFreeChainIsRefusedAndNothingIsWritten) {
  const std::string block0 = FreshDbase4() + std::string(488, '\0');
  const std::string memo1 =
      std::string("\xFF\xFF\x08\x00", 4) + LE32(11) + "old" + std::string(501, '\0');
  auto run = [](uint32_t next, uint32_t count) {
    return LE32(next) + LE32(count) + std::string(504, '\0');
  };
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"loop", LE32(2) + block0.substr(4) + memo1 + run(3, 1) + run(2, 1)},
      {"points at the header", LE32(0) + block0.substr(4) + memo1},
      {"run past the end", LE32(2) + block0.substr(4) + memo1 + run(3, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.file);
    ASSERT_TRUE(memo->Opened());
    ASSERT_TRUE(memo->ReadMemo(1));
    EXPECT_EQ(memo->Text(), "old");
    EXPECT_EQ(Write("a new text", 1), 1);
    int32_t block = 1;
    EXPECT_EQ(memo->WriteBinary("abc", &block, 3), 0);
    EXPECT_EQ(block, 1);
    EXPECT_EQ(ReadWholeFile(path), c.file);
    ASSERT_EQ(owner.reports.size(), 2u);
    EXPECT_EQ(owner.reports[0].code, kErrMemoBlock);
    EXPECT_EQ(owner.reports[0].subcode, kSubMemoBlockHeader);
  }
}

TEST_F(Dbase4Memo, BlockSizeThatCannotWorkIsRefusedAtOpen) {
  for (uint32_t size : {0u, 8u, 31u, 1u << 20}) {
    SCOPED_TRACE(size);
    Open(FreshDbase4(size));
    EXPECT_FALSE(memo->Opened());
    ASSERT_EQ(owner.reports.size(), 1u);
    EXPECT_EQ(owner.reports[0].code, kErrMemoBlock);
    EXPECT_EQ(ReadWholeFile(path), FreshDbase4(size));
  }
  Open(FreshDbase4(64));
  EXPECT_TRUE(memo->Opened());
  EXPECT_EQ(ReadWholeFile(path).size(), 64u);
}

TEST_F(Dbase4Memo, BlocksWithoutAValidHeaderReadEmpty) {
  const std::string block0 = LE32(3) + FreshDbase4().substr(4) + std::string(488, '\0');
  const std::string noMark = "text without a block header" + std::string(485, '\0');
  const std::string tooLong =
      std::string("\xFF\xFF\x08\x00", 4) + LE32(5000) + "cut" + std::string(501, '\0');
  Open(block0 + noMark + tooLong);
  ASSERT_TRUE(memo->Opened());
  for (int32_t block : {1, 2, 7}) {
    SCOPED_TRACE(block);
    owner.reports.clear();
    EXPECT_FALSE(memo->ReadMemo(block));
    EXPECT_EQ(memo->Text(), "");
    ASSERT_EQ(owner.reports.size(), 1u);
    EXPECT_EQ(owner.reports[0].code, kErrMemoBlock);
    EXPECT_EQ(owner.reports[0].subcode, kSubMemoBlockHeader);
    EXPECT_EQ(owner.reports[0].text, path);
  }
  // Writing over a block that holds no memo frees nothing.
  owner.reports.clear();
  EXPECT_EQ(Write("fresh", 1), 3);
  EXPECT_EQ(LE32At(ReadWholeFile(path), 0), 4u);
  EXPECT_TRUE(owner.reports.empty());
}

// A memo whose length with its 8 header bytes fills its last block exactly
// is still given one more block; the whole run is written, so that the file
// ends where the next free block begins and later writes find a sound file.
TEST_F(Dbase4Memo, EveryMemoIsWrittenToTheEndOfItsBlocks) {
  for (int32_t size : {1, 503, 504, 505, 1015, 1016, 1017}) {
    for (bool binary : {true, false}) {
      SCOPED_TRACE(::testing::Message() << size << (binary ? " binary" : " text"));
      Open(FreshDbase4());
      const std::string data(size, 'd');
      if (binary) {
        int32_t block = 0;
        EXPECT_EQ(memo->WriteBinary(data.data(), &block, size), 1);
      } else {
        EXPECT_EQ(Write(data), 1);
      }
      const std::string file = ReadWholeFile(path);
      EXPECT_EQ(file.size() % 512, 0u);
      EXPECT_EQ(file.size(), LE32At(file, 0) * 512u);
      const int32_t next = static_cast<int32_t>(LE32At(file, 0));
      EXPECT_EQ(Write("after it"), next);
      EXPECT_TRUE(owner.reports.empty());
    }
  }
}

// The next free block lies past the end of the file when a memo write
// stopped half-way: the last run was handed out but never fully written (a
// program killed during the write, a full disk, or an earlier version that
// wrote a memo one block short). Those blocks hold nothing: new memos go at
// the end of the file, rounded up to a whole block, without a report.
TEST_F(Dbase4Memo, NextFreeBlockPastTheEndIsTakenAsTheEndOfTheFile) {
  const std::string block0 = FreshDbase4().substr(4) + std::string(488, '\0');
  const std::string memo1 = std::string("\xFF\xFF\x08\x00", 4) + LE32(512) + std::string(504, 'o');
  auto run = [](uint32_t next, uint32_t count) {
    return LE32(next) + LE32(count) + std::string(504, '\0');
  };
  struct Case {
    const char* what;
    std::string file;
    int32_t block;  // where a two-block memo goes
    int32_t then;   // and a one-block memo after it
  } cases[] = {
      {"one block short of the next free block", LE32(3) + block0 + memo1, 2, 4},
      {"far past the end", LE32(40) + block0 + memo1, 2, 4},
      {"last block only partly there", LE32(9) + block0 + memo1 + std::string(100, 'p'), 3, 5},
      // The run is too short for the first memo and taken by the second.
      {"a free run's link past the end", LE32(2) + block0 + memo1 + run(50, 1), 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.file);
    ASSERT_TRUE(memo->Opened());
    memo->LineWidth = 0;
    EXPECT_EQ(Write(std::string(600, 'n')), c.block);
    const std::string file = ReadWholeFile(path);
    EXPECT_EQ(file.size(), (c.block + 2u) * 512);
    EXPECT_EQ(Write("small"), c.then);
    ASSERT_TRUE(memo->ReadMemo(1));
    EXPECT_EQ(memo->Text(), std::string(504, 'o'));
    ASSERT_TRUE(memo->ReadMemo(c.block));
    EXPECT_EQ(memo->Text(), std::string(600, 'n'));
    EXPECT_TRUE(owner.reports.empty());
  }
}

// A full disk in the middle of a rewrite: the old memo must still be there
// afterwards, and once there is space again memos are written as before.
TEST_F(Dbase4Memo, RewriteThatRunsOutOfDiskKeepsTheOldMemo) {
  Open(FreshDbase4());
  ASSERT_EQ(Write("old text"), 1);
  ASSERT_EQ(Write("neighbour"), 2);
  const std::string big(1500, 'b');
  {
    testing::SteppingClock clock;
    FileSizeLimit full(3 * 512 + 100);
    EXPECT_EQ(Write(big, 1), 1);
    int32_t block = 1;
    EXPECT_EQ(memo->WriteBinary(big.data(), &block, 1500), 0);
    EXPECT_EQ(block, 1);
  }
  ASSERT_FALSE(owner.reports.empty());
  EXPECT_EQ(owner.reports[0].code, 112);
  EXPECT_EQ(owner.reports[0].subcode, kSubWrite);
  owner.reports.clear();
  ASSERT_TRUE(memo->ReadMemo(1));
  EXPECT_EQ(memo->Text(), "old text");

  // Space again: the file ends inside the run the failed write was given.
  const int32_t moved = Write(big, 1);
  EXPECT_EQ(moved, 4);
  ASSERT_TRUE(memo->ReadMemo(moved));
  EXPECT_EQ(memo->Text().substr(0, 255), big.substr(0, 255));
  ASSERT_TRUE(memo->ReadMemo(2));
  EXPECT_EQ(memo->Text(), "neighbour");
  EXPECT_EQ(Write("into the old run"), 1);
  EXPECT_TRUE(owner.reports.empty());

  // A rewrite into a free run inside the file that fails at its data write
  // (the link is the first write, the data the second) keeps the old memo.
  ASSERT_TRUE(memo->FreeBlocks(2));
  const std::string before = ReadWholeFile(path).substr(512, 512);
  {
    testing::SteppingClock clock;
    platform::InjectFault(platform::FaultOp::kWrite, 2, 112, -1);
    EXPECT_EQ(Write("one more", 1), 1);
    platform::ClearFaults();
  }
  EXPECT_EQ(ReadWholeFile(path).substr(512, 512), before);
  owner.reports.clear();
  ASSERT_TRUE(memo->ReadMemo(1));
  EXPECT_EQ(memo->Text(), "into the old run");
  EXPECT_GT(Write("and on", 1), 0);
  EXPECT_TRUE(owner.reports.empty());
}

// A program killed at a random moment while it writes memos leaves a file
// that the next program reads and writes without a report.
TEST_F(Dbase4Memo, ProgramKilledDuringMemoWritesLeavesAWritableFile) {
  Open(FreshDbase4());
  memo.reset();
  std::mt19937 random(7);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      ReportingOwner quiet;
      Dbase4MemoFile writer(&quiet, folder.Path("t.dbf"), 0x8B, kMemoShared);
      std::mt19937 sizes(static_cast<uint32_t>(round));
      // Mostly new memos, which take blocks at the end of the file, and
      // rewrites of one memo, which free runs and take them again.
      int32_t kept = 0;
      for (long i = 0;; ++i) {
        const int32_t size = 1 + static_cast<int32_t>(sizes() % 1600);
        int32_t block = i % 4 == 0 ? kept : 0;
        if (i % 2 == 0) {
          writer.SetText(std::string(size, 'k'));
          block = writer.WriteMemo(block);
        } else {
          const std::string data(size, 'b');
          writer.WriteBinary(data.data(), &block, size);
        }
        if (i % 4 == 0) kept = block;
        if (i == 0) (void)!write(ready[1], "w", 1);
      }
    }
    close(ready[1]);
    char started = 0;
    ASSERT_EQ(read(ready[0], &started, 1), 1);
    close(ready[0]);
    usleep(random() % 10000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    owner.reports.clear();
    memo = std::make_unique<Dbase4MemoFile>(&owner, folder.Path("t.dbf"), 0x8B, kMemoShared);
    ASSERT_TRUE(memo->Opened());
    const std::string text(static_cast<size_t>(random() % 1600) + 1, 'p');
    const int32_t block = Write(text);
    ASSERT_GT(block, 0);
    memo->LineWidth = 0;
    ASSERT_TRUE(memo->ReadMemo(block));
    EXPECT_EQ(memo->Text(), text);
    const int32_t again = Write(text + "q", block);
    ASSERT_GT(again, 0);
    ASSERT_TRUE(memo->ReadMemo(again));
    EXPECT_EQ(memo->Text(), text + "q");
    EXPECT_TRUE(owner.reports.empty());
    memo.reset();
  }
}

}  // namespace
}  // namespace vestrel
