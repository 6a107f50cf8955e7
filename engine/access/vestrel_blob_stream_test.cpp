// The memo stream of TVestrelDataSet: reading, seeking and writing by the
// stream's rules, the write-back at destruction in edit and insert state
// only, its refusals, the code-page translation and a failed write-back.
#include "engine/access/vestrel_blob_stream.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "dataset/database_error.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "engine/services/stepping_clock_test.h"
#include "platform/fault_injection.h"
#include "platform/file_size_limit_test.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using dataset::TBlobStreamMode;
using dataset::TDataSetState;
using dataset::TSeekOrigin;
using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;

// A table NAME C 10, NOTES M of `kind` whose records hold `memos` (an empty
// text: a blank block number).
std::string MakeMemoTable(const TempFolder& folder, const std::vector<std::string>& memos,
                          DbfKind kind = DbfKind::DBaseIII) {
  const std::string path = folder.path() + "/memos.dbf";
  {
    DbfCreator creator(path, kind);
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

// The memo of record n as the file holds it; a memo that cannot be read
// gives the engine's report.
std::string MemoInFile(const std::string& path, int32_t n) {
  try {
    DbfFile table(path, 0x40);
    table.Activate();
    table.GoToRecord(n);
    std::vector<char> bytes(static_cast<size_t>(std::max(table.MemoDataSize(2), 0)) + 1);
    int32_t size = static_cast<int32_t>(bytes.size()) - 1;
    if (size == 0) return "";
    table.ReadMemoData(2, bytes.data(), &size);
    return std::string(bytes.data(), static_cast<size_t>(size));
  } catch (const std::exception& e) {
    return std::string("unreadable: ") + e.what();
  }
}

// The memo block number that record n holds in the file.
std::string BlockInFile(const std::string& path, int32_t n) {
  DbfFile table(path, 0x40);
  table.Activate();
  table.GoToRecord(n);
  return table.GetFieldText(2);
}

// Replaces the memo of the dataset's current record through a write stream.
void WriteMemo(dataset::TDataSet& set, const std::string& text) {
  auto s = set.CreateBlobStream(set.FieldByName("NOTES"), TBlobStreamMode::bmWrite);
  s->Write(text.data(), static_cast<int32_t>(text.size()));
}

template <typename Call>
std::string ErrorOf(Call&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// The NOTES memo of each record as python3-dbfread reads it, in hex; nullopt
// when the peer is not installed.
std::optional<std::vector<std::string>> PeerMemos(const std::string& path) {
  const std::string peer = "/usr/bin/python3";
  if (access(peer.c_str(), X_OK) != 0) return std::nullopt;
  const std::string script =
      "import sys\n"
      "try:\n"
      "    import dbfread\n"
      "except ImportError:\n"
      "    print('missing'); sys.exit(0)\n"
      "for r in dbfread.DBF(sys.argv[1], encoding='latin-1'):\n"
      "    v = r['NOTES'] or b''\n"
      "    v = v if isinstance(v, bytes) else v.encode('latin-1')\n"
      "    print(v.hex() or '-')\n";
  setenv("WL_PEER_SCRIPT", script.c_str(), 1);
  const std::string command = peer + " -c \"$WL_PEER_SCRIPT\" '" + path + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << output;
  if (output == "missing\n") return std::nullopt;
  std::vector<std::string> memos;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) memos.push_back(line == "-" ? "" : line);
  return memos;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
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

// ---- memo edits reach the file's record only with the post ----

struct MemoKind {
  const char* name;
  DbfKind kind;
  const char* memoFile;
};
void PrintTo(const MemoKind& kind, std::ostream* out) { *out << kind.name; }

class MemoEdit : public ::testing::TestWithParam<MemoKind> {
 protected:
  // Records R1 "first memo" and R2 "second", each memo in one block.
  void SetUp() override {
    path = MakeMemoTable(folder, {"first memo", "second"}, GetParam().kind);
    memoPath = folder.path() + "/" + GetParam().memoFile;
  }

  // What python3-dbfread finds in every record's memo must be `memos`. It
  // reads a dBASE IV length as data bytes, though it counts the 8 header
  // bytes, so there it may find up to 8 bytes more.
  void ExpectPeerReads(const std::vector<std::string>& memos) {
    const auto theirs = PeerMemos(path);
    if (!theirs) return;
    ASSERT_EQ(theirs->size(), memos.size());
    for (size_t i = 0; i < memos.size(); ++i) {
      SCOPED_TRACE(i + 1);
      const std::string ours = Hex(memos[i]);
      if (GetParam().kind == DbfKind::DBaseIV) {
        EXPECT_EQ((*theirs)[i].rfind(ours, 0), 0u) << (*theirs)[i];
        EXPECT_LE((*theirs)[i].size(), ours.size() + 16) << (*theirs)[i];
      } else {
        EXPECT_EQ((*theirs)[i], ours);
      }
    }
  }

  TempFolder folder;
  std::string path, memoPath;
};

TEST_P(MemoEdit, CancelLeavesTheOldMemoAndOnlyThePostPointsTheRecordAtTheNewOne) {
  Open o(folder);
  const std::string tableBefore = ReadWholeFile(path);
  const std::string firstBlock = BlockInFile(path, 1);

  // A shorter text, which the old blocks could hold.
  o.set.Edit();
  WriteMemo(o.set, "changed");
  EXPECT_EQ(o.ReadAll(), "changed") << "the edit sees its own memo";
  EXPECT_EQ(MemoInFile(path, 1), "first memo") << "written before the post";
  o.set.Cancel();
  EXPECT_EQ(ReadWholeFile(path), tableBefore);
  EXPECT_EQ(MemoInFile(path, 1), "first memo");
  EXPECT_EQ(o.ReadAll(), "first memo");

  // A memo posted to another record does not take the cancelled record's
  // blocks.
  o.set.Next();
  o.set.Edit();
  WriteMemo(o.set, "for record two");
  o.set.Post();
  EXPECT_NE(BlockInFile(path, 2), firstBlock);
  EXPECT_EQ(MemoInFile(path, 1), "first memo");
  EXPECT_EQ(MemoInFile(path, 2), "for record two");

  // A post without a memo change keeps the memo where it is.
  o.set.Prior();
  const std::string memoBefore = ReadWholeFile(memoPath);
  o.set.Edit();
  o.set.FieldByName("NAME").SetAsString("Renamed");
  o.set.Post();
  EXPECT_EQ(ReadWholeFile(memoPath), memoBefore);
  EXPECT_EQ(BlockInFile(path, 1), firstBlock);

  // Written twice before the post: the second text is the memo.
  o.set.Edit();
  WriteMemo(o.set, "a draft that is longer than what follows");
  WriteMemo(o.set, "posted memo");
  EXPECT_EQ(MemoInFile(path, 1), "first memo");
  o.set.Post();
  EXPECT_EQ(MemoInFile(path, 1), "posted memo");
  EXPECT_EQ(o.ReadAll(), "posted memo");

  // An appended record gets its memo with the post.
  o.set.Append();
  o.set.FieldByName("NAME").SetAsString("R3");
  WriteMemo(o.set, "appended");
  o.set.Post();
  EXPECT_EQ(MemoInFile(path, 3), "appended");
  EXPECT_EQ(MemoInFile(path, 2), "for record two");
  EXPECT_EQ(MemoInFile(path, 1), "posted memo");
  o.set.Close();
  ExpectPeerReads({"posted memo", "for record two", "appended"});
}

TEST_P(MemoEdit, AFailedPostLeavesTheOldMemoWhole) {
  Open o(folder);
  const std::string tableBefore = ReadWholeFile(path);
  testing::SteppingClock clock;

  // The write of the record fails (fault switch); Cancel then.
  o.set.Edit();
  WriteMemo(o.set, "changed");
  platform::InjectFault(platform::FaultOp::kWrite, 1, 112, -1);
  const std::string error = ErrorOf([&] { o.set.Post(); });
  platform::ClearFaults();
  EXPECT_EQ(error.rfind("Vestrel Error 112", 0), 0u) << error;
  EXPECT_EQ(o.set.State(), TDataSetState::dsEdit);
  EXPECT_EQ(ReadWholeFile(path), tableBefore);
  EXPECT_EQ(MemoInFile(path, 1), "first memo");
  o.set.Cancel();
  EXPECT_EQ(MemoInFile(path, 1), "first memo");
  EXPECT_EQ(o.ReadAll(), "first memo");

  // A full disk at the post of an edit, and of an append; both post once
  // there is room.
  o.set.Edit();
  WriteMemo(o.set, "edited");
  std::string editError;
  {
    platform::testing::FileSizeLimit full(1);
    editError = ErrorOf([&] { o.set.Post(); });
  }
  EXPECT_EQ(editError.rfind("Vestrel Error 112", 0), 0u) << editError;
  EXPECT_EQ(ReadWholeFile(path), tableBefore);
  EXPECT_EQ(MemoInFile(path, 1), "first memo");
  o.set.Post();
  EXPECT_EQ(MemoInFile(path, 1), "edited");

  const std::string beforeAppend = ReadWholeFile(path);
  o.set.Append();
  o.set.FieldByName("NAME").SetAsString("R3");
  WriteMemo(o.set, "appended");
  std::string appendError;
  {
    platform::testing::FileSizeLimit full(beforeAppend.size());
    appendError = ErrorOf([&] { o.set.Post(); });
  }
  EXPECT_EQ(appendError.rfind("Vestrel Error 112", 0), 0u) << appendError;
  EXPECT_EQ(o.set.State(), TDataSetState::dsInsert);
  EXPECT_EQ(ReadWholeFile(path), beforeAppend);
  o.set.Post();
  EXPECT_EQ(o.set.RecordCount(), 3);
  EXPECT_EQ(MemoInFile(path, 3), "appended");
  EXPECT_EQ(MemoInFile(path, 2), "second");
  EXPECT_EQ(MemoInFile(path, 1), "edited");
}

TEST_P(MemoEdit, AKillBeforeThePostLeavesTheOldMemoWhole) {
  const std::string tableBefore = ReadWholeFile(path);
  const pid_t child = fork();
  if (child == 0) {
    Open o(folder);
    o.set.Edit();
    WriteMemo(o.set, "changed");
    kill(getpid(), SIGKILL);
    _exit(1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(ReadWholeFile(path), tableBefore);
  EXPECT_EQ(MemoInFile(path, 1), "first memo");
  EXPECT_EQ(MemoInFile(path, 2), "second");
  ExpectPeerReads({"first memo", "second"});

  // The files go on being used as before.
  Open o(folder);
  o.set.Edit();
  WriteMemo(o.set, "after the kill");
  o.set.Post();
  o.set.Next();
  o.set.Edit();
  WriteMemo(o.set, "and another");
  o.set.Post();
  o.set.Close();
  ExpectPeerReads({"after the kill", "and another"});
  EXPECT_EQ(MemoInFile(path, 1), "after the kill");
}

INSTANTIATE_TEST_SUITE_P(AllKinds, MemoEdit,
                         ::testing::Values(MemoKind{"DBaseIII", DbfKind::DBaseIII, "memos.dbt"},
                                           MemoKind{"DBaseIV", DbfKind::DBaseIV, "memos.dbt"},
                                           MemoKind{"FoxPro2", DbfKind::FoxPro2, "memos.fpt"}),
                         [](const ::testing::TestParamInfo<MemoKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vestrel
