#include "engine/dbf/dbase4_memo_file.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/dbf/memo_fixture_test.h"
#include "engine/services/error_codes.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;
using testing::FreshDbase4;
using testing::kMemoReadWrite;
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
  // Rewritten in its own blocks when it still fits.
  EXPECT_EQ(Write("hello again", 1), 1);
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
  // A memo that grows gives its blocks back before it moves.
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
      {"points past the end", LE32(99) + block0.substr(4) + memo1},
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

}  // namespace
}  // namespace vestrel
