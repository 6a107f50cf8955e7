// Random rewrites of text and binary memos of every size from 0 to three
// blocks, most of them at and around the block boundaries of the kind, in
// tables of the three kinds. Every write is checked against a model of what
// each record holds; at the end an independent reader (python3-dbfread)
// reads the files and must find the same memos.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "engine/dbf/memo_file.h"
#include "engine/services/error_codes.h"
#include "engine/services/error_recorder_test.h"
#include "platform/file_io.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::TempFolder;

constexpr int32_t kRecords = 6;
constexpr int32_t kText = 2;    // NOTES M
constexpr int32_t kBinary = 3;  // DATA G

struct Kind {
  const char* name;
  DbfKind kind;
  int32_t blockSize, header, terminator;
};
// For test names and messages.
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

const Kind kKinds[] = {
    {"dBASE III", DbfKind::DBaseIII, 512, 0, 2},
    {"dBASE IV", DbfKind::DBaseIV, 512, 8, 0},
    {"FoxPro 2", DbfKind::FoxPro2, 64, 8, 0},
};

// What one record's memos hold.
struct Memos {
  std::string text, data;
};

// Sizes from 0 to three blocks: each boundary of a block, of the data room
// of a block (block header and end marks taken off), two either side, and
// some anywhere.
std::vector<int32_t> Sizes(const Kind& k) {
  std::vector<int32_t> sizes;
  for (int32_t blocks = 0; blocks <= 3; ++blocks) {
    for (int32_t edge : {blocks * k.blockSize, blocks * k.blockSize - k.header - k.terminator}) {
      for (int32_t d = -2; d <= 2; ++d) {
        if (edge + d >= 0 && edge + d <= 3 * k.blockSize) sizes.push_back(edge + d);
      }
    }
  }
  return sizes;
}

// Text of lines of any length, with blanks to wrap at and "\x8D" (i grave
// in code page 437) mid-line, before a line end and before a line feed.
std::string RandomText(std::mt19937& random, int32_t size, bool withEndMark) {
  static const char kPieces[][4] = {"a", "b", " ", " ", "-", "\r\n", "\x8D", "\x8D\n", "\n"};
  std::string text;
  while (static_cast<int32_t>(text.size()) < size) {
    text += (random() % 3 == 0) ? kPieces[random() % 9]
                                : std::string(1, static_cast<char>('c' + random() % 20));
  }
  text.resize(size);
  if (withEndMark && size > 0) text[random() % size] = '\x1A';
  return text;
}

std::string RandomData(std::mt19937& random, int32_t size, bool endMarkAllowed, bool withEndMark) {
  std::string data(size, '\0');
  for (char& c : data) {
    c = static_cast<char>(random() % 256);
    if (!endMarkAllowed && c == '\x1A') c = '\x1B';
  }
  if (withEndMark && size > 0) data[random() % size] = '\x1A';
  return data;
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

class MemoStress : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    {
      DbfCreator creator(path, GetParam().kind);
      creator.AddField("id", 'C', 4, 0);
      creator.AddField("notes", 'M', 0, 0);
      creator.AddField("data", 'G', 0, 0);
    }
    table = std::make_unique<DbfFile>(path, platform::kAccessReadWrite | platform::kShareDenyNone);
    ASSERT_EQ(table->kindTag, kKindDbfFile);
    ASSERT_TRUE(table->Activate());
    for (int32_t r = 1; r <= kRecords; ++r) {
      table->BlankRecord();
      ASSERT_TRUE(table->PutFieldText(1, "r" + std::to_string(r)));
      ASSERT_TRUE(table->AppendRecord());
    }
    model.resize(kRecords + 1);
  }

  // The memos of record r as the engine reads them, without wrapping.
  Memos Read(int32_t r) {
    Memos m;
    EXPECT_TRUE(table->GoToRecord(r));
    MemoFile* text = table->MemoOf(kText);
    text->LineWidth = 0;
    table->LoadMemo(kText);
    m.text = std::string(text->Text());
    text->LineWidth = 255;
    const int32_t size = table->MemoDataSize(kBinary);
    m.data.assign(static_cast<size_t>(size) + 1, '\0');
    int32_t got = size + 1;
    EXPECT_TRUE(table->ReadMemoData(kBinary, m.data.data(), &got));
    m.data.resize(static_cast<size_t>(got));
    return m;
  }

  void ExpectAllAsModelled() {
    for (int32_t r = 1; r <= kRecords; ++r) {
      SCOPED_TRACE(r);
      const Memos m = Read(r);
      EXPECT_EQ(m.text, model[r].text);
      EXPECT_EQ(m.data, model[r].data);
    }
  }

  TempFolder folder;
  std::string path = folder.Path("stress.dbf");
  std::unique_ptr<DbfFile> table;
  std::vector<Memos> model;
};

TEST_P(MemoStress, RandomRewritesAtBlockBoundariesReadBackAsWrittenHereAndByAPeer) {
  const Kind& k = GetParam();
  const bool dbase3 = k.kind == DbfKind::DBaseIII;
  const std::vector<int32_t> sizes = Sizes(k);
  std::mt19937 random(20261218);
  ErrorRecorder recorder;
  for (int step = 0; step < 600; ++step) {
    const int32_t r = 1 + static_cast<int32_t>(random() % kRecords);
    const int32_t size = random() % 4 == 0 ? static_cast<int32_t>(random() % (3 * k.blockSize + 1))
                                           : sizes[random() % sizes.size()];
    const bool endMark = random() % 12 == 0;
    const int op = static_cast<int>(random() % 5);
    SCOPED_TRACE(::testing::Message() << "step " << step << " record " << r << " size " << size
                                      << " op " << op << (endMark ? " with 0x1A" : ""));
    ASSERT_TRUE(table->GoToRecord(r));
    ErrorRecorder::Reports().clear();
    const std::string fieldBefore = table->GetFieldText(op < 2 ? kText : kBinary);
    bool refused = false;
    if (op < 2) {
      // A new text for the record's memo.
      const std::string text = RandomText(random, size, endMark);
      ASSERT_TRUE(table->MemoOf(kText)->SetText(text));
      ASSERT_TRUE(table->SaveMemo(kText));
      refused = dbase3 && endMark && size > 0;
      if (!refused) model[r].text = text;
    } else if (op == 2) {
      // The memo read with its lines wrapped and saved back as it was.
      table->LoadMemo(kText);
      ASSERT_TRUE(table->SaveMemo(kText));
    } else {
      const std::string data = RandomData(random, size, !dbase3, dbase3 && endMark);
      const int32_t block =
          table->WriteMemoData(kBinary, data.data(), static_cast<int32_t>(data.size()));
      refused = dbase3 && endMark && size > 0;
      // No data is no memo: the field then names none.
      EXPECT_EQ(block == 0, refused || size == 0);
      if (!refused) model[r].data = data;
    }
    if (refused) {
      ASSERT_EQ(ErrorRecorder::Reports().size(), 1u);
      EXPECT_EQ(ErrorRecorder::Reports()[0].code, kErrMemoTerminator);
      EXPECT_EQ(table->GetFieldText(op < 2 ? kText : kBinary), fieldBefore);
    } else {
      ASSERT_TRUE(ErrorRecorder::Reports().empty()) << ErrorRecorder::Reports()[0].code;
    }
    ASSERT_TRUE(table->WriteCurrentRecord());
    const Memos m = Read(r);
    ASSERT_EQ(m.text, model[r].text);
    ASSERT_EQ(m.data, model[r].data);
    if (step % 100 == 99) ExpectAllAsModelled();
  }
  ExpectAllAsModelled();
  EXPECT_TRUE(ErrorRecorder::Reports().empty());
  table.reset();

  // The same memos through python3-dbfread, as bytes in hex.
  const std::string peer = "/usr/bin/python3";
  if (std::FILE* probe = std::fopen(peer.c_str(), "r")) {
    std::fclose(probe);
  } else {
    GTEST_SKIP() << "no " << peer;
  }
  const std::string script =
      "import sys\n"
      "try:\n"
      "    import dbfread\n"
      "except ImportError:\n"
      "    print('missing'); sys.exit(0)\n"
      "def raw(v):\n"
      "    if v is None: return b''\n"
      "    return v if isinstance(v, bytes) else v.encode('latin-1')\n"
      "for r in dbfread.DBF(sys.argv[1], encoding='latin-1'):\n"
      "    print(r['ID'], raw(r['NOTES']).hex() or '-', raw(r['DATA']).hex() or '-')\n";
  const std::string command = peer + " -c \"$WL_PEER_SCRIPT\" '" + path + "' 2>&1";
  setenv("WL_PEER_SCRIPT", script.c_str(), 1);
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << output;
  if (output == "missing\n") GTEST_SKIP() << "python3-dbfread is not installed";

  // dbfread reads a dBASE IV memo as the length field in data bytes, though
  // it counts the 8 header bytes, and cuts it at its first 0x1F.
  auto matches = [&](const std::string& theirs, const std::string& ours) {
    if (theirs == "-") return ours.empty();
    if (k.kind != DbfKind::DBaseIV) return theirs == Hex(ours);
    const size_t cut = ours.find('\x1F');
    if (cut != std::string::npos) return theirs.rfind(Hex(ours.substr(0, cut)), 0) == 0;
    return theirs.rfind(Hex(ours), 0) == 0 && theirs.size() <= Hex(ours).size() + 16;
  };
  std::istringstream lines(output);
  int32_t r = 0;
  for (std::string id, notes, data; lines >> id >> notes >> data;) {
    ++r;
    ASSERT_LE(r, kRecords) << output.substr(0, 300);
    SCOPED_TRACE(id);
    EXPECT_EQ(id, "r" + std::to_string(r));
    EXPECT_TRUE(matches(notes, model[r].text)) << notes.substr(0, 80);
    EXPECT_TRUE(matches(data, model[r].data)) << data.substr(0, 80);
  }
  EXPECT_EQ(r, kRecords) << output.substr(0, 300);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, MemoStress, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           std::string name = info.param.name;
                           std::string out;
                           for (char c : name) {
                             if (c != ' ') out += c;
                           }
                           return out;
                         });

}  // namespace
}  // namespace vestrel
