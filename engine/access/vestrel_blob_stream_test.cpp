// The memo stream of TVestrelDataSet: reading, seeking and writing by the
// stream's rules, the write-back at destruction in edit and insert state
// only, its refusals, the code-page translation and a failed write-back.
#include "engine/access/vestrel_blob_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "dataset/database_error.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "platform/fault_injection.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using dataset::TBlobStreamMode;
using dataset::TSeekOrigin;
using platform::testing::TempFolder;

// A dBASE III table NAME C 10, NOTES M whose records hold `memos` (an empty
// text: a blank block number).
std::string MakeMemoTable(const TempFolder& folder, const std::vector<std::string>& memos) {
  const std::string path = folder.path() + "/memos.dbf";
  {
    DbfCreator creator(path);
    creator.AddField("NAME", 'C', 10, 0);
    creator.AddField("NOTES", 'M', 10, 0);
  }
  DbfFile table(path, 0x42);
  EXPECT_TRUE(table.Activate());
  int i = 0;
  for (const std::string& memo : memos) {
    table.BlankRecord();
    table.PutString(1, "R" + std::to_string(++i));
    if (!memo.empty()) {
      EXPECT_GT(table.WriteMemoData(2, memo.data(), static_cast<int32_t>(memo.size())), 0);
    }
    EXPECT_TRUE(table.AppendRecord());
  }
  return path;
}

struct Open {
  explicit Open(const TempFolder& folder, bool translate = false) {
    set.SetDatabaseName(folder.path());
    set.SetTableName("memos.dbf");
    set.SetTranslateASCII(translate);
    set.Open();
  }
  dataset::TField& Notes() { return set.FieldByName("NOTES"); }
  std::string ReadAll(TBlobStreamMode mode = TBlobStreamMode::bmRead) {
    auto stream = set.CreateBlobStream(Notes(), mode);
    std::string out(1000, '\0');
    out.resize(static_cast<size_t>(stream->Read(out.data(), 1000)));
    return out;
  }
  TVestrelDataSet set;
};

// The memo of record n as the file holds it.
std::string MemoInFile(const std::string& path, int32_t n) {
  DbfFile table(path, 0x40);
  table.Activate();
  table.GoToRecord(n);
  std::vector<char> bytes(static_cast<size_t>(std::max(table.MemoDataSize(2), 0)) + 1);
  int32_t size = static_cast<int32_t>(bytes.size()) - 1;
  if (size == 0) return "";
  table.ReadMemoData(2, bytes.data(), &size);
  return std::string(bytes.data(), static_cast<size_t>(size));
}

TEST(VestrelBlobStream, ReadSeekAndWriteFollowTheStreamRules) {
  TempFolder folder;
  MakeMemoTable(folder, {"0123456789", ""});
  Open o(folder);
  auto stream = o.set.CreateBlobStream(o.Notes(), TBlobStreamMode::bmRead);
  char buffer[100];
  EXPECT_EQ(stream->Read(buffer, 100), 10);
  EXPECT_EQ(stream->Position(), 10);
  EXPECT_EQ(stream->Read(buffer, 100), 0);
  EXPECT_EQ(stream->Seek(3, TSeekOrigin::soBeginning), 3);
  EXPECT_EQ(stream->Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "34");
  EXPECT_EQ(stream->Seek(-1, TSeekOrigin::soEnd), 9);
  EXPECT_EQ(stream->Seek(-20, TSeekOrigin::soCurrent), -11) << "no bounds are checked";
  EXPECT_EQ(stream->Read(buffer, 5), 0);
  EXPECT_EQ(stream->Write("x", 1), 0) << "nothing is written before the data";

  struct {
    const char* what;
    int32_t seek;
    const char* written;
    std::string result;
  } cases[] = {
      {"a write ends the data", 3, "ab", "012ab"},
      {"at the end", 10, "ab", "0123456789ab"},
      {"past the end leaves a gap of zeros", 12, "ab", std::string("0123456789\0\0ab", 14)},
      {"at the start", 0, "", "0123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = o.set.CreateBlobStream(o.Notes(), TBlobStreamMode::bmRead);
    s->Seek(c.seek, TSeekOrigin::soBeginning);
    const int32_t n = static_cast<int32_t>(std::strlen(c.written));
    EXPECT_EQ(s->Write(c.written, n), n);
    EXPECT_EQ(s->Size(), static_cast<int32_t>(c.result.size()));
    std::string out(c.result.size(), 'z');
    s->Seek(0, TSeekOrigin::soBeginning);
    EXPECT_EQ(s->Read(out.data(), 100), static_cast<int32_t>(c.result.size()));
    EXPECT_EQ(out, c.result);
  }

  o.set.Next();
  EXPECT_EQ(o.ReadAll(), "") << "a blank block number is an empty memo";
  EXPECT_EQ(o.set.CreateBlobStream(o.Notes(), TBlobStreamMode::bmRead)->Size(), 0);
}

TEST(VestrelBlobStream, ChangesReachTheFileOnlyFromEditOrInsertAndAPost) {
  TempFolder folder;
  const std::string path = MakeMemoTable(folder, {"first memo", "second"});
  Open o(folder);

  // A change in browse state is dropped.
  {
    auto s = o.set.CreateBlobStream(o.Notes(), TBlobStreamMode::bmRead);
    s->Write("browse", 6);
  }
  EXPECT_EQ(MemoInFile(path, 1), "first memo");

  // Edit: the memo is written when the stream goes, its block number reaches
  // the record with the post.
  o.set.Edit();
  {
    auto s = o.set.CreateBlobStream(o.Notes(), TBlobStreamMode::bmReadWrite);
    s->Seek(0, TSeekOrigin::soEnd);
    s->Write(", edited and longer than one block can hold? no, but longer", 59);
  }
  EXPECT_TRUE(o.set.Modified());
  o.set.Post();
  const std::string edited =
      "first memo, edited and longer than one block can hold? no, but longer";
  EXPECT_EQ(MemoInFile(path, 1), edited);
  EXPECT_EQ(o.ReadAll(), edited);

  // Cancelled: the record in the file keeps the block number it had.
  const auto blockInFile = [&path](int32_t n) {
    DbfFile table(path, 0x40);
    table.Activate();
    table.GoToRecord(n);
    return table.GetFieldText(2);
  };
  const std::string block = blockInFile(1);
  o.set.Edit();
  {
    auto s = o.set.CreateBlobStream(o.Notes(), TBlobStreamMode::bmWrite);
    std::string big(3000, 'g');
    s->Write(big.data(), 3000);
  }
  o.set.Cancel();
  EXPECT_EQ(blockInFile(1), block);

  // A write stream destroyed without a write empties the memo.
  o.set.Next();
  o.set.Edit();
  { auto s = o.set.CreateBlobStream(o.Notes(), TBlobStreamMode::bmWrite); }
  o.set.Post();
  EXPECT_EQ(MemoInFile(path, 2), "");
  EXPECT_EQ(o.ReadAll(), "");

  // Insert: the new record posts with its memo.
  o.set.Append();
  o.set.FieldByName("NAME").SetAsString("R3");
  {
    auto s = o.set.CreateBlobStream(o.Notes(), TBlobStreamMode::bmWrite);
    s->Write("new one", 7);
  }
  o.set.Post();
  EXPECT_EQ(MemoInFile(path, 3), "new one");
}

TEST(VestrelBlobStream, WritingStreamsAreRefusedOutsideEditAndOnReadOnlyFields) {
  TempFolder folder;
  MakeMemoTable(folder, {"memo"});
  Open o(folder);
  struct {
    TBlobStreamMode mode;
    bool edit;
    bool readOnly;
    const char* error;
  } cases[] = {
      {TBlobStreamMode::bmRead, false, true, ""},
      {TBlobStreamMode::bmWrite, false, false, "Dataset not in edit or insert mode"},
      {TBlobStreamMode::bmReadWrite, false, false, "Dataset not in edit or insert mode"},
      {TBlobStreamMode::bmWrite, true, true, "Field 'NOTES' cannot be modified"},
      {TBlobStreamMode::bmReadWrite, true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    if (c.edit) o.set.Edit();
    o.Notes().SetReadOnly(c.readOnly);
    std::string raised;
    try {
      o.set.CreateBlobStream(o.Notes(), c.mode);
    } catch (const dataset::EDatabaseError& e) {
      raised = e.what();
    }
    EXPECT_EQ(raised, c.error);
    o.Notes().SetReadOnly(false);
    if (c.edit) o.set.Cancel();
  }
}

TEST(VestrelBlobStream, MemoTextIsTranslatedWhenTranslateASCIIIsOn) {
  TempFolder folder;
  const std::string path = MakeMemoTable(folder, {"gr\x81n"});
  {
    Open raw(folder, false);
    EXPECT_EQ(raw.ReadAll(), "gr\x81n");
  }
  Open o(folder, true);
  EXPECT_EQ(o.ReadAll(), "gr\xFCn") << "OEM 0x81 shows as ANSI u with diaeresis";
  o.set.Edit();
  {
    auto s = o.set.CreateBlobStream(o.Notes(), TBlobStreamMode::bmWrite);
    s->Write(
        "\xFC"
        "ber",
        4);
  }
  o.set.Post();
  EXPECT_EQ(MemoInFile(path, 1),
            "\x81"
            "ber");
}

TEST(VestrelBlobStream, AFailedWriteBackIsShownNotRaisedAndKeepsTheMemo) {
  TempFolder folder;
  const std::string path = MakeMemoTable(folder, {"kept"});
  Open o(folder);
  std::vector<std::string> shown;
  SetShowExceptionHook([&shown](const std::exception& e) { shown.push_back(e.what()); });
  o.set.Edit();
  {
    auto s = o.set.CreateBlobStream(o.Notes(), TBlobStreamMode::bmWrite);
    s->Write("lost", 4);
    platform::InjectFault(platform::FaultOp::kWrite, 1, 112, -1);
  }
  platform::ClearFaults();
  SetShowExceptionHook(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Vestrel Error 112"), std::string::npos) << shown[0];
  o.set.Post();
  EXPECT_EQ(MemoInFile(path, 1), "kept");
}

TEST(VestrelBlobStream, OnlyAVestrelDataSetsFieldMakesAStream) {
  TempFolder folder;
  MakeMemoTable(folder, {"memo"});
  Open o(folder);
  dataset::TField stray(nullptr, "NOTES", dataset::TFieldType::ftMemo, 0,
                        dataset::TFieldKind::fkData);
  EXPECT_THROW(TVestrelBlobStream(stray, TBlobStreamMode::bmRead), std::bad_cast);
}

}  // namespace
}  // namespace vestrel
