#include "engine/dbf/memo_file.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "engine/dbf/dbase3_memo_file.h"
#include "engine/dbf/memo_fixture_test.h"
#include "engine/services/error_codes.h"
#include "engine/services/stepping_clock_test.h"
#include "platform/file_io.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;
using testing::FreshDbase3;
using testing::FreshDbase4;
using testing::FreshFox;
using testing::kMemoReadWrite;
using testing::kMemoShared;
using testing::ReportingOwner;

TEST(MemoFileName, ReplacesTheExtensionInTheCaseOfTheTables) {
  struct Case {
    std::string table;
    uint8_t version;
    std::string memo;
  } cases[] = {
      {"catalog.dbf", 0x83, "catalog.dbt"},
      {"ORDERS.DBF", 0x8B, "ORDERS.DBT"},
      {"  /data/stock.dbf ", 0xF5, "/data/stock.fpt"},
      {"/data/Vfp.Dbf", 0x30, "/data/Vfp.FPT"},
      {"/a.b/noext", 0x83, "/a.b/noext.DBT"},
      {" \"/data/quoted.dbf\" ", 0x8B, "/data/quoted.dbt"},
      {"plain.dbf", 0x03, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MemoFile::NameFor(c.table, c.version), c.memo) << c.table;
  }
}

TEST(MemoFileOpen, FactoryPicksTheKindAndFindsTheFileWhateverItsCase) {
  TempFolder folder;
  WriteWholeFile(folder.Path("t.dbt"), FreshDbase3());
  WriteWholeFile(folder.Path("f.fpt"), FreshFox());
  WriteWholeFile(folder.Path("d.dbt"), FreshDbase4());
  ReportingOwner owner;
  struct Case {
    std::string table;
    uint8_t version;
    int32_t kindTag;
  } cases[] = {
      {"T.DBF", 0x83, kKindDbtMemo},
      {"d.dbf", 0x8B, kKindDbtMemo},
      {"f.dbf", 0xF5, kKindFptMemo},
      {"f.dbf", 0x30, kKindFptMemo},
  };
  for (const Case& c : cases) {
    auto memo = OpenMemoFileFor(&owner, folder.Path(c.table), c.version, kMemoReadWrite);
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->kindTag, c.kindTag) << c.table;
    EXPECT_TRUE(memo->Opened());
  }
  EXPECT_EQ(OpenMemoFileFor(&owner, folder.Path("t.dbf"), 0x03, kMemoReadWrite), nullptr);
  EXPECT_TRUE(owner.reports.empty());
}

TEST(MemoFileOpen, MissingFileIsReportedToTheOwnerAndLeftUnopened) {
  TempFolder folder;
  ReportingOwner owner;
  Dbase3MemoFile memo(&owner, folder.Path("none.dbf"), 0x83, kMemoReadWrite);
  EXPECT_EQ(memo.kindTag, kKindDiskFile);
  EXPECT_FALSE(memo.Opened());
  ASSERT_EQ(owner.reports.size(), 1u);
  EXPECT_EQ(owner.reports[0].code, kErrFileNotFound);
  EXPECT_EQ(owner.reports[0].subcode, kSubOpenMemo);
  EXPECT_EQ(owner.reports[0].text, folder.Path("none.dbt"));
}

// The text operations do not depend on the kind; a dBASE III file serves.
class MemoText : public ::testing::Test {
 protected:
  MemoText() {
    WriteWholeFile(folder.Path("t.dbt"), FreshDbase3());
    memo = std::make_unique<Dbase3MemoFile>(&owner, folder.Path("t.dbf"), 0x83, kMemoReadWrite);
  }
  TempFolder folder;
  ReportingOwner owner;
  std::unique_ptr<MemoFile> memo;
};

TEST_F(MemoText, LinesAreFoundAtEachKindOfLineEnd) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"ab\r\ncd", {"ab", "cd"}},
      {"ab\r\n", {"ab"}},
      {"ab\rcd\nef", {"ab", "cd\nef"}},  // a line feed alone ends no line
      // 0x8D is "\x8D" (i grave) in code page 437: a letter, mid-line, at
      // the end of a line and before a line feed, never a line end.
      {"cos\x8D bella", {"cos\x8D bella"}},
      {"cos\x8D\r\nbella", {"cos\x8D", "bella"}},
      {"cos\x8D", {"cos\x8D"}},
      {"cos\x8D\nbella\x8D\n", {"cos\x8D\nbella\x8D"}},
      {"ab\r\n\r\ncd", {"ab", "", "cd"}},
      {std::string("ab\0cd", 5), {"ab", "cd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(memo->SetText(c.text));
    EXPECT_EQ(memo->LineCount(), static_cast<int32_t>(c.lines.size()));
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(memo->GetLine(static_cast<int32_t>(i + 1)), c.lines[i]);
    }
    EXPECT_EQ(memo->GetLine(static_cast<int32_t>(c.lines.size() + 1)), "");
    EXPECT_EQ(memo->GetLine(0), "");
  }
}

TEST_F(MemoText, InsertLinePlacesTheLineAndItsEnd) {
  struct Case {
    int32_t n;
    int lineEnd;
    std::string after;
  } cases[] = {
      {0, kHardLineEnd, "ab\r\ncd\r\nnew\r\n"}, {-1, kNoLineEnd, "ab\r\ncd\r\nnew"},
      {1, kHardLineEnd, "new\r\nab\r\ncd\r\n"}, {2, kSoftLineEnd, "ab\r\nnew\x8D\ncd\r\n"},
      {9, kHardLineEnd, "ab\r\ncd\r\nnew\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    ASSERT_TRUE(memo->SetText("ab\r\ncd\r\n"));
    EXPECT_TRUE(memo->InsertLine(c.n, "new", c.lineEnd));
    EXPECT_EQ(memo->Text(), c.after);
  }
  ASSERT_TRUE(memo->SetText("ab\r\ncd\r\n"));
  EXPECT_FALSE(memo->InsertLine(-2, "new", kHardLineEnd));
  EXPECT_EQ(memo->Text(), std::string_view("ab\r\ncd\r\n"));
  ASSERT_EQ(owner.reports.size(), 1u);
  EXPECT_EQ(owner.reports[0].code, kErrMemoText);
  EXPECT_EQ(owner.reports[0].subcode, kSubMemoInsertLine);
  EXPECT_EQ(owner.reports[0].text, "");
}

TEST_F(MemoText, TextStopsGrowingAtTheBufferLimit) {
  ASSERT_TRUE(memo->SetText(std::string(kMaxMemoBuffer - 1, 'x')));
  EXPECT_FALSE(memo->InsertLine(0, "y", kNoLineEnd));
  EXPECT_EQ(memo->Text().size(), static_cast<size_t>(kMaxMemoBuffer - 1));
  EXPECT_FALSE(memo->SetText(std::string(kMaxMemoBuffer, 'x')));
  EXPECT_EQ(memo->Text().size(), static_cast<size_t>(kMaxMemoBuffer - 1));
  ASSERT_EQ(owner.reports.size(), 2u);
  EXPECT_EQ(owner.reports[1].code, kErrMemoText);
  EXPECT_EQ(owner.reports[1].subcode, kSubMemoGrow);
}

TEST_F(MemoText, ReadShowsZeroBytesAsTildeAndWrapsLongLines) {
  std::string line(300, 'a');
  line[200] = ' ';
  const std::string nine(9, 'b');
  struct Case {
    std::string stored;
    std::string read;
  } cases[] = {
      {std::string("a\0b", 3), "a~b"},
      // Broken after the last blank within the line width.
      {line, line.substr(0, 201) + "\x8D\n" + line.substr(201)},
      // No blank or hyphen: broken after the character at the width.
      {std::string(300, 'c'), std::string(255, 'c') + "\x8D\n" + std::string(45, 'c')},
      {std::string(254, 'd') + "-" + nine, std::string(254, 'd') + "-\x8D\n" + nine},
      // Lines that fit, hard line ends kept.
      {"ab\r\ncd", "ab\r\ncd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.substr(0, 10));
    ASSERT_TRUE(memo->SetText(c.stored));
    const int32_t block = memo->WriteMemo(0);
    ASSERT_GT(block, 0);
    ASSERT_TRUE(memo->ReadMemo(block));
    EXPECT_EQ(memo->Text(), c.read);
  }
  EXPECT_TRUE(owner.reports.empty());
}

// Only the soft line ends that wrapping inserted go when the memo is written
// back; a 0x8D of the text ("\x8D" in code page 437), also one followed by a
// line feed as a soft line end would be, is kept byte for byte.
TEST_F(MemoText, WritingBackRemovesOnlyTheSoftLineEndsOfTheWrap) {
  std::string line(300, 'a');
  line[200] = ' ';
  const std::string before(250, 'a');
  const std::string after(100, 'b');
  struct Case {
    std::string stored;
    std::vector<std::string> lines;  // as read, wrapped at 255
  } cases[] = {
      {line + "\x8Dz", {line.substr(0, 201), line.substr(201) + "\x8Dz"}},
      {"cos\x8D\n", {"cos\x8D"}},
      {"cos\x8D\r\nbella", {"cos\x8D", "bella"}},
      {"cos\x8D bella\x8D\nancora", {"cos\x8D bella\x8D\nancora"}},
      // The letter right before a soft line end of the wrap.
      {before + "cos\x8D " + after, {before + "cos\x8D ", after}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.substr(0, 20));
    memo->LineWidth = 255;
    ASSERT_TRUE(memo->SetText(c.stored));
    const int32_t block = memo->WriteMemo(0);
    ASSERT_GT(block, 0);
    const std::string written = ReadWholeFile(folder.Path("t.dbt"));
    ASSERT_TRUE(memo->ReadMemo(block));
    ASSERT_EQ(memo->LineCount(), static_cast<int32_t>(c.lines.size()));
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(memo->GetLine(static_cast<int32_t>(i + 1)), c.lines[i]);
    }
    // Saved again unchanged: the file is as it was after the first save.
    EXPECT_EQ(memo->WriteMemo(block), block);
    EXPECT_EQ(ReadWholeFile(folder.Path("t.dbt")), written);
    EXPECT_EQ(written.substr(block * 512, c.stored.size() + 2), c.stored + "\x1A\x1A");
    memo->LineWidth = 0;
    ASSERT_TRUE(memo->ReadMemo(block));
    EXPECT_EQ(memo->Text(), c.stored);
  }

  // A soft line end inserted by the caller ends a line and goes at the save.
  ASSERT_TRUE(memo->SetText("ab\r\ncd"));
  ASSERT_TRUE(memo->InsertLine(1, "new", kSoftLineEnd));
  ASSERT_TRUE(memo->InsertLine(1, "cos\x8D", kHardLineEnd));
  EXPECT_EQ(memo->LineCount(), 4);
  EXPECT_EQ(memo->GetLine(1), "cos\x8D");
  EXPECT_EQ(memo->GetLine(2), "new");
  const int32_t block = memo->WriteMemo(0);
  ASSERT_TRUE(memo->ReadMemo(block));
  EXPECT_EQ(memo->Text(), "cos\x8D\r\nnewab\r\ncd");
  EXPECT_TRUE(owner.reports.empty());
}

TEST_F(MemoText, EmptyTextWritesNothingAndAnswersZero) {
  ASSERT_TRUE(memo->SetText("old"));
  const int32_t block = memo->WriteMemo(0);
  const std::string before = ReadWholeFile(folder.Path("t.dbt"));
  ASSERT_TRUE(memo->SetText(""));
  EXPECT_EQ(memo->WriteMemo(block), 0);
  EXPECT_EQ(memo->currentBlock, 0);
  EXPECT_EQ(memo->blockCount, 0);
  // Soft line ends alone are no text either.
  ASSERT_TRUE(memo->SetText(""));
  ASSERT_TRUE(memo->InsertLine(0, "", kSoftLineEnd));
  EXPECT_EQ(memo->WriteMemo(block), 0);
  EXPECT_EQ(ReadWholeFile(folder.Path("t.dbt")), before);
  ASSERT_TRUE(memo->ReadMemo(0));
  EXPECT_EQ(memo->Text(), "");
}

TEST(MemoFileLock, EachProtocolLocksItsMemoRegion) {
  TempFolder folder;
  WriteWholeFile(folder.Path("t.dbt"), FreshDbase3());
  ReportingOwner owner;
  Dbase3MemoFile memo(&owner, folder.Path("t.dbf"), 0x83, kMemoShared);
  ASSERT_TRUE(memo.lockingEnabled);
  struct Case {
    uint8_t protocol;
    uint32_t offset, length;
  } cases[] = {{0, 0x7FFFFFFD, 1}, {1, 0xEFFFFFFE, 2}, {2, 1000000000, 1}, {3, 0x7FFFFFFD, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    memo.SetLockProtocol(c.protocol);
    ASSERT_TRUE(memo.LockMemo());
    EXPECT_EQ(memo.lockOffset, c.offset);
    EXPECT_EQ(memo.lockLength, c.length);
    EXPECT_TRUE(memo.Unlock());
  }
  memo.SetLockProtocol(7);
  EXPECT_FALSE(memo.LockMemo());
  ASSERT_EQ(owner.reports.size(), 1u);
  EXPECT_EQ(owner.reports[0].subcode, kSubLock);
}

// Another program holds the memo lock: the write gives up after the retry
// window, answers the old block and writes nothing.
TEST(MemoFileLock, LockHeldElsewhereLeavesTheMemoAsItWas) {
  TempFolder folder;
  const std::string path = folder.Path("t.dbt");
  WriteWholeFile(path, FreshDbase3());
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    close(done[1]);
    platform::Handle h = platform::kNoHandle;
    char answer = 'n';
    if (platform::OpenFile(path, kMemoShared, &h) == 0 &&
        platform::LockRange(h, 0x7FFFFFFD, 1) == 0) {
      answer = 'y';
    }
    (void)!write(ready[1], &answer, 1);
    char c;
    while (read(done[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(done[0]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');

  ReportingOwner owner;
  Dbase3MemoFile memo(&owner, folder.Path("t.dbf"), 0x83, kMemoShared);
  ASSERT_TRUE(memo.Opened());
  ASSERT_TRUE(memo.lockingEnabled);
  ASSERT_TRUE(memo.SetText("new text"));
  {
    testing::SteppingClock clock;
    EXPECT_EQ(memo.WriteMemo(7), 7);
    int32_t block = 7;
    EXPECT_EQ(memo.WriteBinary("abc", &block, 3), 0);
    EXPECT_EQ(block, 7);
  }
  EXPECT_EQ(ReadWholeFile(path), FreshDbase3());
  ASSERT_EQ(owner.reports.size(), 2u);
  EXPECT_EQ(owner.reports[0].code, kErrLockConflict);
  EXPECT_EQ(owner.reports[0].subcode, kSubLock);
  EXPECT_FALSE(memo.rangeLocked);

  close(done[1]);
  close(ready[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Once the other program lets go, the same write goes through and the
  // lock is released again.
  EXPECT_EQ(memo.WriteMemo(0), 1);
  EXPECT_FALSE(memo.rangeLocked);
}

}  // namespace
}  // namespace vestrel
