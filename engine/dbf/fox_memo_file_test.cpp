#include "engine/dbf/fox_memo_file.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/dbf/memo_fixture_test.h"
#include "engine/services/error_codes.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;
using testing::BE32;
using testing::BE32At;
using testing::FreshFox;
using testing::kMemoReadWrite;
using testing::ReportingOwner;

class FoxMemo : public ::testing::Test {
 protected:
  void Open(const std::string& bytes) {
    WriteWholeFile(path, bytes);
    owner.reports.clear();
    memo = std::make_unique<FoxMemoFile>(&owner, folder.Path("t.dbf"), 0xF5, kMemoReadWrite);
  }
  TempFolder folder;
  std::string path = folder.Path("t.fpt");
  ReportingOwner owner;
  std::unique_ptr<FoxMemoFile> memo;
};

TEST_F(FoxMemo, MemoTakesBlocksAfterTheHeaderWithABigEndianBlockHeader) {
  Open(FreshFox());
  ASSERT_TRUE(memo->Opened());
  EXPECT_EQ(memo->blockSize, 64);
  const std::string text(100, 't');
  ASSERT_TRUE(memo->SetText(text));
  EXPECT_EQ(memo->WriteMemo(0), 8);
  EXPECT_EQ(memo->blockCount, 2);
  std::string file = ReadWholeFile(path);
  EXPECT_EQ(BE32At(file, 0), 10u);
  EXPECT_EQ(file.substr(512, 8), std::string("\0\0\0\x01\0\0\0\x64", 8));
  EXPECT_EQ(file.substr(520, 100), text);
  ASSERT_TRUE(memo->ReadMemo(8));
  EXPECT_EQ(memo->Text(), text);
  EXPECT_EQ(memo->MemoSize(8), 100);

  // Binary data: the rest of the last block is zeros.
  int32_t block = 0;
  EXPECT_EQ(memo->WriteBinary("\x01\x02\x00\x03", &block, 4), 10);
  file = ReadWholeFile(path);
  EXPECT_EQ(BE32At(file, 0), 11u);
  EXPECT_EQ(file.substr(640, 64),
            BE32(1) + BE32(4) + std::string("\x01\x02\x00\x03", 4) + std::string(52, '\0'));
  char back[8] = {};
  int32_t size = 8;
  ASSERT_TRUE(memo->ReadBinary(back, 10, &size));
  EXPECT_EQ(std::string(back, size), std::string("\x01\x02\x00\x03", 4));
  EXPECT_TRUE(owner.reports.empty());
}

TEST_F(FoxMemo, BlockSizeOneWorksAndZeroIsRefused) {
  Open(FreshFox(1, 512));
  ASSERT_TRUE(memo->Opened());
  ASSERT_TRUE(memo->SetText("abc"));
  EXPECT_EQ(memo->WriteMemo(0), 512);
  EXPECT_EQ(BE32At(ReadWholeFile(path), 0), 512u + 12u);
  ASSERT_TRUE(memo->ReadMemo(512));
  EXPECT_EQ(memo->Text(), "abc");

  Open(FreshFox(0));
  EXPECT_FALSE(memo->Opened());
  ASSERT_EQ(owner.reports.size(), 1u);
  EXPECT_EQ(owner.reports[0].code, kErrMemoBlock);
}

TEST_F(FoxMemo, BlocksWithoutAValidHeaderReadEmpty) {
  std::string file = FreshFox(64, 11);
  file += BE32(2) + BE32(3) + "obj" + std::string(53, '\0');    // block 8: type 2
  file += BE32(1) + BE32(900) + "cut" + std::string(53, '\0');  // block 9: runs past the end
  file += BE32(0) + BE32(3) + "pic" + std::string(53, '\0');    // block 10: type 0 is read
  Open(file);
  for (int32_t block : {8, 9, 40}) {
    SCOPED_TRACE(block);
    owner.reports.clear();
    EXPECT_FALSE(memo->ReadMemo(block));
    EXPECT_EQ(memo->Text(), "");
    ASSERT_EQ(owner.reports.size(), 1u);
    EXPECT_EQ(owner.reports[0].code, kErrMemoBlock);
    EXPECT_EQ(owner.reports[0].subcode, kSubMemoBlockHeader);
  }
  owner.reports.clear();
  ASSERT_TRUE(memo->ReadMemo(10));
  EXPECT_EQ(memo->Text(), "pic");
  // A next-free block inside the header is never used.
  Open(FreshFox(64, 0));
  ASSERT_TRUE(memo->SetText("x"));
  EXPECT_EQ(memo->WriteMemo(0), 8);
  EXPECT_TRUE(owner.reports.empty());
}

}  // namespace
}  // namespace vestrel
