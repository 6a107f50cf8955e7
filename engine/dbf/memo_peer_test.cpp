// Memo files written by dBASE, FoxPro and Visual FoxPro, read where they
// lie (never copied into the repository). The figures are what an
// independent reader (python3-dbfread) finds in the same files, counting the
// memos of deleted records too. In dBASE IV files that reader takes the
// length field as the data length alone and so shows leftovers of earlier
// texts ("Eigth memomo"); the length includes the 8 header bytes, which
// gives the figures below.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dbf/memo_file.h"
#include "engine/dbf/memo_fixture_test.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using testing::LE32At;
using testing::ReportingOwner;

std::string PeerFolder() {
  const char* env = std::getenv("WARELOOM_PEER_FIXTURES");
  return env ? env : "";
}

// The memo block numbers in every record of a table, read straight from its
// bytes: decimal text in 10-byte fields, a 4-byte integer in 0x30 tables.
std::vector<int32_t> MemoBlocks(const std::string& table) {
  const std::string bytes = ReadWholeFile(table);
  const uint32_t headerLength = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9])
                                                                     << 8;
  const uint32_t recordLength = static_cast<uint8_t>(bytes[10]) | static_cast<uint8_t>(bytes[11])
                                                                      << 8;
  struct Field {
    uint32_t offset, width;
  };
  std::vector<Field> memoFields;
  uint32_t offset = 1;
  for (uint32_t at = 32; at + 32 <= headerLength && bytes[at] != 0x0D; at += 32) {
    const char type = bytes[at + 11];
    const uint32_t width = static_cast<uint8_t>(bytes[at + 16]);
    if (type == 'M' || type == 'G' || type == 'B') memoFields.push_back({offset, width});
    offset += width;
  }
  std::vector<int32_t> blocks;
  for (uint64_t record = headerLength; record + recordLength <= bytes.size();
       record += recordLength) {
    for (const Field& f : memoFields) {
      const std::string raw = bytes.substr(record + f.offset, f.width);
      const int32_t block =
          f.width == 4 ? static_cast<int32_t>(LE32At(raw, 0)) : std::atoi(raw.c_str());
      if (block > 0) blocks.push_back(block);
    }
  }
  return blocks;
}

TEST(MemoPeerFiles, EveryMemoReadsWholeAsThePeerReadsIt) {
  const std::string folder = PeerFolder();
  if (folder.empty() || !std::filesystem::is_directory(folder)) {
    GTEST_SKIP() << "no peer fixtures folder (WARELOOM_PEER_FIXTURES)";
  }
  struct Case {
    std::string table;
    uint8_t version;
    int32_t memos, totalBytes, longest;
    std::string firstText;
  } cases[] = {
      {"infused-dbf/dbase_83.dbf", 0x83, 67, 24754, 1268, "Our Original assortment...a little"},
      {"infused-dbf/dbase_8b.dbf", 0x8B, 9, 98, 12, "First memo\r\n"},
      {"infused-dbf/dbase_30.dbf", 0x30, 303, 33909, 2780, "Domestic Life\r\nWeddings\r\n"},
      {"infused-dbf/dbase_f5.dbf", 0xF5, 211, 27470, 8036, "El meu pare.\r\n"},
      {"dbffile/vfp9_memo_bs1.dbf", 0x30, 4, 2308, 2241, "Some notes here\r\n"},
      {"dbffile/vfp9_30_memo.dbf", 0x30, 3, 127, 95, "Memo of record 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string table = folder + "/" + c.table;
    ReportingOwner owner;
    // Shared read-only: other test programs read the same fixtures at once.
    auto memo = OpenMemoFileFor(&owner, table, c.version, 0x40);
    ASSERT_NE(memo, nullptr);
    ASSERT_TRUE(memo->Opened());
    memo->LineWidth = 0;  // the bytes as stored
    int32_t memos = 0, total = 0, longest = 0;
    std::string first;
    for (int32_t block : MemoBlocks(table)) {
      ASSERT_TRUE(memo->ReadMemo(block)) << block;
      const int32_t size = static_cast<int32_t>(memo->Text().size());
      EXPECT_EQ(memo->MemoSize(block), size) << block;
      if (size == 0) continue;
      if (first.empty()) first = memo->Text();
      ++memos;
      total += size;
      longest = std::max(longest, size);
      // The same bytes through the binary path.
      std::string data(size + 1, '\0');
      int32_t got = size + 1;
      ASSERT_TRUE(memo->ReadBinary(data.data(), block, &got));
      EXPECT_EQ(data.substr(0, got), memo->Text()) << block;
    }
    EXPECT_EQ(memos, c.memos);
    EXPECT_EQ(total, c.totalBytes);
    EXPECT_EQ(longest, c.longest);
    EXPECT_EQ(first.substr(0, c.firstText.size()), c.firstText);
    EXPECT_TRUE(owner.reports.empty());
  }
}

}  // namespace
}  // namespace vestrel
