#include "engine/dbf/dbase3_memo_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dbf/memo_fixture_test.h"
#include "engine/services/error_codes.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;
using testing::FreshDbase3;
using testing::kMemoReadWrite;
using testing::LE32;
using testing::LE32At;
using testing::ReportingOwner;

class Dbase3Memo : public ::testing::Test {
 protected:
  void Open(const std::string& bytes) {
    WriteWholeFile(path, bytes);
    memo = std::make_unique<Dbase3MemoFile>(&owner, folder.Path("t.dbf"), 0x83, kMemoReadWrite);
    ASSERT_TRUE(memo->Opened());
  }
  TempFolder folder;
  std::string path = folder.Path("t.dbt");
  ReportingOwner owner;
  std::unique_ptr<Dbase3MemoFile> memo;
};

TEST_F(Dbase3Memo, NewMemoGoesToTheNextFreeBlockAndMovesWhenItOutgrowsIt) {
  Open(FreshDbase3());
  ASSERT_TRUE(memo->SetText("0123456789"));
  EXPECT_EQ(memo->WriteMemo(0), 1);
  EXPECT_EQ(memo->blockCount, 1);
  std::string file = ReadWholeFile(path);
  ASSERT_EQ(file.size(), 1024u);
  EXPECT_EQ(LE32At(file, 0), 2u);
  EXPECT_EQ(file.substr(512), "0123456789\x1A\x1A" + std::string(500, '\0'));

  ASSERT_TRUE(memo->ReadMemo(1));
  EXPECT_EQ(memo->Text(), "0123456789");
  ASSERT_TRUE(memo->SetText(std::string(600, 'x')));
  EXPECT_EQ(memo->WriteMemo(1), 2);
  file = ReadWholeFile(path);
  EXPECT_EQ(LE32At(file, 0), 4u);
  EXPECT_EQ(file.substr(512, 10), "0123456789");  // block 1 is left as it was

  // A shorter text stays where it is.
  ASSERT_TRUE(memo->SetText("short"));
  EXPECT_EQ(memo->WriteMemo(2), 2);
  ASSERT_TRUE(memo->ReadMemo(2));
  EXPECT_EQ(memo->Text(), "short");
  EXPECT_EQ(LE32At(ReadWholeFile(path), 0), 4u);
  EXPECT_TRUE(owner.reports.empty());
}

TEST_F(Dbase3Memo, WriteToAnotherMemosBlockMeasuresThatMemoFirst) {
  Open(FreshDbase3());
  ASSERT_TRUE(memo->SetText(std::string(1500, 'a')));  // blocks 1-3
  ASSERT_EQ(memo->WriteMemo(0), 1);
  ASSERT_TRUE(memo->SetText("b"));  // block 4
  ASSERT_EQ(memo->WriteMemo(0), 4);
  ASSERT_TRUE(memo->SetText(std::string(1500, 'c')));  // block 5-7
  ASSERT_EQ(memo->WriteMemo(0), 5);
  // The buffer last held a 3-block memo; the one at block 4 has one block,
  // so a 2-block text for it must not spread over block 5.
  ASSERT_TRUE(memo->SetText(std::string(700, 'd')));
  EXPECT_EQ(memo->WriteMemo(4), 8);
  ASSERT_TRUE(memo->ReadMemo(5));
  EXPECT_EQ(memo->Text().substr(0, 255), std::string(255, 'c'));
}

TEST_F(Dbase3Memo, UnusualFilesAreMeasuredSafely) {
  // No 0x1A before the end of the file: the memo ends there.
  Open(FreshDbase3().substr(0, 512) + "tail without end");
  EXPECT_EQ(memo->MemoSize(1), 16);
  ASSERT_TRUE(memo->ReadMemo(1));
  EXPECT_EQ(memo->Text(), "tail without end");

  // A block number past the end reads as an error, not as whatever is there.
  EXPECT_FALSE(memo->ReadMemo(9));
  EXPECT_EQ(memo->Text(), "");
  ASSERT_EQ(owner.reports.size(), 1u);
  EXPECT_EQ(owner.reports[0].code, kErrMemoBlock);
  EXPECT_EQ(owner.reports[0].subcode, kSubMemoBlockHeader);
  EXPECT_EQ(owner.reports[0].text, path);
  EXPECT_EQ(memo->MemoSize(9), 0);

  // A next-free block behind the end of the file does not put a new memo
  // over the last one.
  Open(LE32(1) + std::string(508, '\0') + std::string(512, 'm') + "\x1A\x1A");
  ASSERT_TRUE(memo->SetText("new"));
  // The old memo's terminator lies in block 2: the new one starts at 3.
  EXPECT_EQ(memo->WriteMemo(0), 3);
  EXPECT_EQ(ReadWholeFile(path).substr(512, 514), std::string(512, 'm') + "\x1A\x1A");
}

TEST_F(Dbase3Memo, MemoAboveTheTextLimitIsNeitherCutNorShortenedOnDisk) {
  const std::string big(70000, 'q');
  Open(FreshDbase3().substr(0, 512) + big + "\x1A\x1A");
  const std::string before = ReadWholeFile(path);
  // Measured whole, read whole as bytes.
  EXPECT_EQ(memo->MemoSize(1), 70000);
  std::vector<char> data(80000);
  int32_t size = 80000;
  ASSERT_TRUE(memo->ReadBinary(data.data(), 1, &size));
  EXPECT_EQ(size, 70000);
  EXPECT_EQ(std::string(data.data(), size), big);

  // Too long for the text buffer: the text reads empty with a report.
  EXPECT_FALSE(memo->ReadMemo(1));
  EXPECT_EQ(memo->Text(), "");
  ASSERT_EQ(owner.reports.size(), 1u);
  EXPECT_EQ(owner.reports[0].code, kErrMemoText);
  EXPECT_EQ(owner.reports[0].subcode, kSubMemoGrow);
  // A text saved after that goes to new blocks; the long memo stays whole.
  ASSERT_TRUE(memo->SetText("replacement"));
  const int32_t moved = memo->WriteMemo(1);
  EXPECT_GT(moved, 1);
  const std::string after = ReadWholeFile(path);
  EXPECT_EQ(after.find_first_not_of('q', 512), 70512u);
  EXPECT_EQ(after.substr(70512, 2), "\x1A\x1A");
  EXPECT_EQ(LE32At(after, 0), static_cast<uint32_t>(moved + 1));
}

// Text and data alike end with both 0x1A bytes, also where only one would
// fit in the last block, and the file ends on the last block handed out.
TEST_F(Dbase3Memo, EveryMemoGetsBothEndMarksAndWholeBlocks) {
  Open(FreshDbase3());
  struct Case {
    int32_t size;
    int32_t fileSize;  // after the write at block 1
  } cases[] = {
      {10, 1024},   {509, 1024},
      {510, 1024},  {511, 1536},  // one 0x1A would fit: the second starts the next block
      {512, 1536},                // ends on the boundary: both marks start the next block
      {1000, 1536}, {1022, 1536},
      {1023, 2048}, {1024, 2048},
  };
  int32_t block = 0;
  for (const Case& c : cases) {
    for (bool binary : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.size << (binary ? " binary" : " text"));
      Open(FreshDbase3());
      const std::string data(c.size, 'z');
      block = 0;
      if (binary) {
        EXPECT_EQ(memo->WriteBinary(data.data(), &block, c.size), 1);
        EXPECT_EQ(block, 1);
      } else {
        ASSERT_TRUE(memo->SetText(data));
        EXPECT_EQ(memo->WriteMemo(0), 1);
      }
      const std::string file = ReadWholeFile(path);
      EXPECT_EQ(static_cast<int32_t>(file.size()), c.fileSize);
      EXPECT_EQ(LE32At(file, 0) * 512, file.size());
      EXPECT_EQ(file.substr(512 + c.size, 2), "\x1A\x1A");
      EXPECT_EQ(file.find_first_not_of('\0', 514 + c.size), std::string::npos);
      EXPECT_EQ(memo->MemoSize(1), c.size);
    }
    std::string back(c.size + 5, '\0');
    int32_t size = c.size + 5;
    ASSERT_TRUE(memo->ReadBinary(back.data(), 1, &size));
    EXPECT_EQ(back.substr(0, size), std::string(c.size, 'z'));
  }
  int32_t size = 4;
  char one[4] = {'x'};
  EXPECT_TRUE(memo->ReadBinary(one, 0, &size));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(one[0], '\0');
  int32_t none = 0;
  EXPECT_EQ(memo->WriteBinary("", &none, 0), 0);
  EXPECT_TRUE(owner.reports.empty());
}

// A dBASE III memo ends at its first 0x1A for every reader: data holding one
// would be read back cut. Such a write is refused and the old memo stays.
TEST_F(Dbase3Memo, DataHoldingTheEndMarkIsRefusedAndTheOldMemoKept) {
  Open(FreshDbase3());
  ASSERT_TRUE(memo->SetText("old memo"));
  ASSERT_EQ(memo->WriteMemo(0), 1);
  const std::string before = ReadWholeFile(path);
  const std::string withMark(
      "before\x1A"
      "after",
      12);
  std::string blob(1000, 'g');
  blob[700] = '\x1A';

  ASSERT_TRUE(memo->SetText(withMark));
  EXPECT_EQ(memo->WriteMemo(1), 1);
  ASSERT_TRUE(memo->SetText(withMark));
  EXPECT_EQ(memo->WriteMemo(0), 0);
  int32_t block = 1;
  EXPECT_EQ(memo->WriteBinary(blob.data(), &block, static_cast<int32_t>(blob.size())), 0);
  EXPECT_EQ(block, 1);
  EXPECT_EQ(ReadWholeFile(path), before);
  ASSERT_EQ(owner.reports.size(), 3u);
  for (const auto& report : owner.reports) {
    EXPECT_EQ(report.code, kErrMemoTerminator);
    EXPECT_EQ(report.subcode, kSubMemoWrite);
    EXPECT_EQ(report.text, path);
  }
  ASSERT_TRUE(memo->ReadMemo(1));
  EXPECT_EQ(memo->Text(), "old memo");
}

}  // namespace
}  // namespace vestrel
