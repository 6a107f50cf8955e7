// dbftool's commands run in-process on tables in a temporary folder and on
// the tables of other programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file_io.h"
#include "platform/temp_folder_test.h"
#include "tools/dbftool_commands.h"
#include "tools/json_lines.h"

namespace wareloom {
namespace {

namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out;
  std::string err;  // the messages: the engine's reports and the tool's own
};

std::string ReadBack(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
  std::fclose(f);
  return text;
}

Result Tool(std::vector<std::string> args, const std::string& input = "") {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  const int status = RunDbftool(args, in, out, err);
  std::fclose(in);
  return {status, ReadBack(out), ReadBack(err)};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class DbftoolTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.Path(name); }

  platform::testing::TempFolder folder_;
};

// Every field type and memos of one and of several blocks survive create,
// append and dump in each kind; deleted records show only with --all.
TEST_F(DbftoolTest, AppendedRecordsDumpAsWrittenInEveryKind) {
  const std::string longMemo(1500, 'x');
  const std::vector<std::string> records = {
      R"({"NAME":"Gr\u00fc\u00dfe \u00bd \"q\"","QTY":-42,"PRICE":1234.50,"RATE":0.125,)"
      R"("BORN":"2024-02-29","OK":true,"NOTES":"line 1\r\nline 2","PIC":"AAEC/w==","OLE":null})",
      R"({"NAME":"","QTY":null,"PRICE":null,"RATE":null,"BORN":null,"OK":false,"NOTES":")" +
          longMemo + R"(","PIC":null,"OLE":"Zm9vYg=="})",
      R"({"_deleted":true,"NAME":"gone","QTY":1,"PRICE":1.00,"RATE":1.0000,"BORN":"2000-01-01",)"
      R"("OK":true,"NOTES":null,"PIC":null,"OLE":null})",
  };
  const std::vector<std::string> expected = {
      R"({"_recno":1,"_deleted":false,"NAME":"Grüße ½ \"q\"","QTY":-42,"PRICE":1234.50,"RATE":0.1250,"BORN":"2024-02-29","OK":true,"NOTES":"line 1\r\nline 2",)"
      R"("PIC":"AAEC/w==","OLE":null})",
      R"({"_recno":2,"_deleted":false,"NAME":"","QTY":null,"PRICE":null,"RATE":null,"BORN":null,)"
      R"("OK":false,"NOTES":")" +
          longMemo + R"(","PIC":null,"OLE":"Zm9vYg=="})",
      R"({"_recno":3,"_deleted":true,"NAME":"gone","QTY":1,"PRICE":1.00,"RATE":1.0000,)"
      R"("BORN":"2000-01-01","OK":true,"NOTES":null,"PIC":null,"OLE":null})",
  };
  for (const char* kind : {"dbase3", "dbase4", "foxpro2"}) {
    SCOPED_TRACE(kind);
    const std::string table = Path(std::string(kind) + ".dbf");
    ASSERT_EQ(
        Tool({"create", table, "--kind", kind, "NAME;C;20;0", "QTY;N;6;0", "PRICE;N;10;2",
              "RATE;F;12;4", "BORN;D;8;0", "OK;L;1;0", "NOTES;M;10;0", "PIC;B;10;0", "OLE;G;10;0"})
            .status,
        0);
    std::string input;
    for (const std::string& r : records) input += r + "\n";
    ASSERT_EQ(Tool({"append", table}, input).status, 0);
    // Non-ASCII text is stored in code page 437 in the table file.
    EXPECT_EQ(Tool({"dump", table}).out, expected[0] + "\n" + expected[1] + "\n");
    const Result all = Tool({"dump", table, "--all"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(Lines(all.out), expected);
    // The dump reads back through append unchanged.
    const std::string copy = Path(std::string(kind) + "_copy.dbf");
    ASSERT_EQ(
        Tool({"create", copy, "--kind", kind, "NAME;C;20;0", "QTY;N;6;0", "PRICE;N;10;2",
              "RATE;F;12;4", "BORN;D;8;0", "OK;L;1;0", "NOTES;M;10;0", "PIC;B;10;0", "OLE;G;10;0"})
            .status,
        0);
    ASSERT_EQ(Tool({"append", copy}, all.out).status, 0);
    EXPECT_EQ(Tool({"dump", copy, "--all"}).out, all.out);
  }
}

// A bad line stops the append with a clear error; the records before it stay
// and nothing of the bad one is written: a refused first line leaves the
// table and its memo file byte for byte as they were.
TEST_F(DbftoolTest, AppendRefusesRecordsThatDoNotFit) {
  const std::string table = Path("t.dbf");
  ASSERT_EQ(Tool({"create", table, "NAME;C;5;0", "QTY;N;4;1", "BORN;D;8;0", "NOTES;M;10;0"}).status,
            0);
  const char* bad[] = {
      R"({"NAME":"toolong"})",  R"({"NAME":"\u20ac"})", R"({"COLOR":"red"})",
      R"({"QTY":12345})",       R"({"QTY":"12"})",      R"({"BORN":"2023-02-29"})",
      R"({"BORN":"20240101"})", R"({"NAME":"a")",       R"({"_deleted":"yes"})",
      R"({"NOTES":7})",
  };
  ASSERT_EQ(Tool({"append", table}, R"({"NAME":"ok","NOTES":"kept"})"
                                    "\n")
                .status,
            0);
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    const std::string before = Bytes(table), memoBefore = Bytes(Path("t.dbt"));
    // The memo of the bad line comes first in the line and still is not written.
    std::string withMemo = std::string(R"({"NOTES":"not written",)") + (line + 1);
    if (std::string(line).find("NOTES") != std::string::npos) withMemo = line;
    EXPECT_EQ(Tool({"append", table}, withMemo + "\n").status, 1);
    EXPECT_EQ(Bytes(table), before);
    EXPECT_EQ(Bytes(Path("t.dbt")), memoBefore);
    EXPECT_EQ(Tool({"append", table}, std::string(R"({"NAME":"ok"})") + "\n" + line + "\n").status,
              1);
  }
  EXPECT_EQ(Lines(Tool({"dump", table}).out).size(), std::size(bad) + 1);
}

// append takes the append lock of the protocol it is given, so it waits for
// (and here gives up on) a program of that protocol holding it, and leaves
// the table as it was.
TEST_F(DbftoolTest, AppendLocksByTheProtocolItIsGiven) {
  const std::string table = Path("p.dbf");
  ASSERT_EQ(Tool({"create", table, "NAME;C;5;0"}).status, 0);
  platform::Handle other = platform::kNoHandle;
  ASSERT_EQ(
      platform::OpenFile(table, platform::kAccessReadWrite | platform::kShareDenyNone, &other), 0);
  // The append byte of the dBASE IV protocol, held by another open of the file.
  ASSERT_EQ(platform::LockRange(other, 0xEFFFFFFF, 1), 0);
  const std::string before = Bytes(table);
  const Result refused = Tool({"append", table, "--protocol", "db4"}, "{\"NAME\":\"a\"}\n");
  EXPECT_EQ(refused.status, 1);
  // The engine's report, then what it means.
  EXPECT_NE(refused.err.find("Vestrel Error 33, SubCode 1112  " + table +
                             "\ndbftool: record or table locked by another program\n"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(Bytes(table), before);
  EXPECT_EQ(Tool({"append", table, "--protocol", "clip"}, "{\"NAME\":\"b\"}\n").status, 0);
  EXPECT_EQ(Tool({"append", table, "--protocol", "dbase"}, "{\"NAME\":\"c\"}\n").status, 2);
  platform::CloseFile(other);
  EXPECT_EQ(Lines(Tool({"dump", table}).out),
            std::vector<std::string>{R"({"_recno":1,"_deleted":false,"NAME":"b"})"});
}

// Two fields of one name (some programs write such tables): the second gets
// a key of its own, the first of NAME_2, NAME_3, ... that no field is named,
// and append finds each field again by its key.
TEST_F(DbftoolTest, RepeatedFieldNamesGetKeysOfTheirOwn) {
  const std::string table = Path("twice.dbf");
  ASSERT_EQ(
      Tool({"create", table, "NAME;C;3;0", "NAME_2;C;3;0", "OTHER;C;3;0", "LAST;C;3;0"}).status, 0);
  {
    std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(32 + 2 * 32);
    f.write("NAME\0\0", 6);  // OTHER becomes a second NAME
    f.seekp(32 + 3 * 32);
    f.write("name", 4);  // LAST a third, in another case
  }
  ASSERT_EQ(Tool({"append", table}, R"({"NAME":"a","NAME_2":"b","NAME_3":"c","name_4":"d"})"
                                    "\n")
                .status,
            0);
  const Result r = Tool({"dump", table});
  EXPECT_EQ(r.status, 0);
  const std::string line = R"({"_recno":1,"_deleted":false,"NAME":"a","NAME_2":"b","NAME_3":"c",)"
                           R"("name_4":"d"})";
  EXPECT_EQ(r.out, line + "\n");
  std::vector<JsonMember> members;
  std::string error;
  EXPECT_TRUE(ParseJsonObject(Lines(r.out)[0], &members, &error)) << error;
}

// probe says which outcome decided: byte 0 free, held by another program
// (locking stays on), or a file system that cannot lock (locking off).
TEST_F(DbftoolTest, ProbeSaysWhyLockingIsOnOrOff) {
  const std::string table = Path("probe.dbf");
  ASSERT_EQ(Tool({"create", table, "NAME;C;5;0"}).status, 0);
  EXPECT_EQ(Tool({"probe", table}).out, "locking enabled: byte 0 is free\n");

  platform::Handle other = platform::kNoHandle;
  ASSERT_EQ(
      platform::OpenFile(table, platform::kAccessReadWrite | platform::kShareDenyNone, &other), 0);
  ASSERT_EQ(platform::LockRange(other, 0, 32), 0);  // another program's header lock
  EXPECT_EQ(Tool({"probe", table}).out, "locking enabled: byte 0 is held by another program\n");
  platform::CloseFile(other);

  // The lock call of a file system without locks (ENOLCK and the like: 50).
  platform::InjectFault(platform::FaultOp::kLock, 1, 50);
  const Result unsupported = Tool({"probe", table});
  platform::ClearFaults();
  EXPECT_EQ(unsupported.status, 0);
  EXPECT_EQ(unsupported.out, "locking disabled: the file system cannot lock\n");
}

// Numbers that other programs fill with '*' or leave unreadable, and dates
// that are no dates, dump as null without failing the dump.
TEST_F(DbftoolTest, UnreadableNumbersAndDatesDumpAsNull) {
  const std::string table = Path("odd.dbf");
  ASSERT_EQ(Tool({"create", table, "N;N;8;0", "D;D;8;0"}).status, 0);
  ASSERT_EQ(
      Tool({"append", table}, "{\"N\":1}\n{\"N\":2}\n{\"N\":3}\n{\"N\":4}\n{\"N\":5}\n").status, 0);
  {
    std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
    const int header = 32 + 2 * 32 + 1, length = 1 + 8 + 8;
    f.seekp(header + 1);
    f.write("********20261345", 16);
    f.seekp(header + length + 1);
    f.write("12,50          ", 16);
    // Numbers beyond what a number of the dump can hold read as unreadable
    // too: one that append would refuse never leaves the dump.
    f.seekp(header + 3 * length + 1);
    f.write("1e999999", 8);
    f.seekp(header + 4 * length + 1);
    f.write("-1e309  ", 8);
  }
  const Result r = Tool({"dump", table});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              R"({"_recno":1,"_deleted":false,"N":null,"D":null})",
                              R"({"_recno":2,"_deleted":false,"N":null,"D":null})",
                              R"({"_recno":3,"_deleted":false,"N":3,"D":null})",
                              R"({"_recno":4,"_deleted":false,"N":null,"D":null})",
                              R"({"_recno":5,"_deleted":false,"N":null,"D":null})",
                          }));
  // The dump reads back through append.
  ASSERT_EQ(Tool({"create", Path("copy.dbf"), "N;N;8;0", "D;D;8;0"}).status, 0);
  EXPECT_EQ(Tool({"append", Path("copy.dbf")}, r.out).status, 0);
}

// Definitions that peers could not read are refused with a message that
// names the definition; a name cut to 10 characters is said on the way.
TEST_F(DbftoolTest, CreateChecksItsArguments) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;  // part of the messages
  } cases[] = {
      {{"create", Path("a.dbf"), "NAME;C;10"}, 2, "\"NAME;C;10\""},
      {{"create", Path("a.dbf"), "NAME;CH;10;0"}, 2, "\"NAME;CH;10;0\""},
      {{"create", Path("a.dbf"), "NAME;C;256;0"}, 2, "\"NAME;C;256;0\""},
      {{"create", Path("a.dbf"), "NAME;C;ten;0"}, 2, "\"NAME;C;ten;0\""},
      {{"create", Path("a.dbf"), "NAME;Q;5;0"}, 2, "\"NAME;Q;5;0\": unknown type Q"},
      {{"create", Path("a.dbf"), "NAME;C;0;0"}, 2, "\"NAME;C;0;0\": a width of at least 1"},
      {{"create", Path("a.dbf"), "QTY;N;0;0"}, 2, "\"QTY;N;0;0\": a width of at least 1"},
      {{"create", Path("a.dbf"), "QTY;N;21;2"}, 2, "\"QTY;N;21;2\": a numeric field is at most 20"},
      {{"create", Path("a.dbf"), "QTY;F;25;0"}, 2, "\"QTY;F;25;0\": a numeric field is at most 20"},
      {{"create", Path("a.dbf"), "QTY;N;5;5"}, 2, "\"QTY;N;5;5\": the decimals"},
      {{"create", Path("a.dbf"), "QTY;n;4;9"}, 2, "\"QTY;n;4;9\": the decimals"},
      {{"create", Path("a.dbf"), "MY NAME;C;5;0"}, 2, "\"MY NAME;C;5;0\": a field name cannot"},
      {{"create", Path("a.dbf"), "PRODUCTNAME1;C;5;0", "productnam;C;5;0"}, 2, "given twice"},
      {{"create", Path("a.dbf"), "--kind", "dbase5", "NAME;C;5;0"}, 2, "unknown kind"},
      {{"create", Path("a.dbf")}, 2, "at least one field"},
      {{"create", Path("b"), "NAME;C;5;0", "QTY;N;20;19", "BORN;D;0;0", "NOTE;m;0;0"}, 0, ""},
      {{"create", Path("b.DBF"), "NAME;C;5;0"}, 1, "already exists"},  // never emptied
      {{"create", Path("c.dbf"), "PRODUCTNAME1;C;5;0"},
       0,
       "dbftool: field name PRODUCTNAME1 cut to PRODUCTNAM\n"},
  };
  for (const Case& c : cases) {
    const Result r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args.back() << "\n" << r.err;
    if (c.says.empty()) {
      EXPECT_EQ(r.err, "") << c.args.back();
    }
  }
  EXPECT_FALSE(fs::exists(Path("a.dbf")));
  EXPECT_TRUE(fs::exists(Path("b.dbf")));
  EXPECT_NE(Tool({"info", Path("c.dbf")}).out.find("   1  PRODUCTNAM  C   5   0\n"),
            std::string::npos);
}

TEST_F(DbftoolTest, HelpPrintsTheUsageAndSucceeds) {
  for (const std::string word : {"help", "--help", "-h"}) {
    const Result r = Tool({word});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.out.rfind("usage: dbftool info FILE\n", 0), 0u) << word << "\n" << r.out;
    EXPECT_NE(r.out.find("dbftool append FILE"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  const Result none = Tool({});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err.rfind("usage: dbftool", 0), 0u);
}

// After the engine's report line, the common codes are said in words.
TEST_F(DbftoolTest, ReportsAreSaidInWords) {
  {
    std::ofstream f(Path("notes.txt"), std::ios::binary);
    f << "These are notes, not a table: the first byte is no version byte.";
    std::ofstream s(Path("short.dbf"), std::ios::binary);
    s << "\x03short";
  }
  struct Case {
    std::string file;
    std::string says;
  } cases[] = {
      {Path("missing.dbf"),
       "Vestrel Error 2, SubCode 1204  " + Path("missing.dbf") + "\ndbftool: file not found\n"},
      {Path("notes.txt"), "Vestrel Error 1001, SubCode 1204  " + Path("notes.txt") +
                              "\ndbftool: not a dBASE table (unknown version byte)\n"},
      {Path("short.dbf"), "Vestrel Error 221, SubCode 1204  " + Path("short.dbf") +
                              "\ndbftool: not a dBASE table (the file is too short)\n"},
  };
  for (const Case& c : cases) {
    const Result r = Tool({"info", c.file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.says);
  }
}

// A create that is refused leaves an existing table and its memo file byte
// for byte as they were, whatever spelling of the name it is given.
TEST_F(DbftoolTest, RefusedCreateLeavesTheExistingTableAsItWas) {
  const std::string table = Path("keep.dbf");
  ASSERT_EQ(Tool({"create", table, "NAME;C;10;0", "NOTES;M;10;0"}).status, 0);
  ASSERT_EQ(Tool({"append", table}, "{\"NAME\":\"one\",\"NOTES\":\"memo\"}\n").status, 0);
  const std::string before = Bytes(table), memoBefore = Bytes(Path("keep.dbt"));
  ASSERT_GT(before.size(), 100u);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"create", table, "NAME;C;10;0", "NOTES;M;10;0"},
           {"create", Path("KEEP.DBF"), "OTHER;C;5;0"},
           {"create", Path("keep"), "--kind", "dbase4", "NOTES;M;10;0"},
       }) {
    SCOPED_TRACE(args[1]);
    const Result r = Tool(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dbftool: " + table + " already exists\n");
    EXPECT_EQ(Bytes(table), before);
    EXPECT_EQ(Bytes(Path("keep.dbt")), memoBefore);
  }
  EXPECT_FALSE(fs::exists(Path("KEEP.DBF")));

  // A memo file without its table is not emptied either; a table without
  // memo fields can still be created beside it.
  fs::rename(table, Path("moved.dbf"));
  const Result memo = Tool({"create", Path("KEEP.dbf"), "NOTES;M;10;0"});
  EXPECT_EQ(memo.status, 1);
  EXPECT_EQ(memo.err, "dbftool: " + Path("keep.dbt") + " already exists\n");
  EXPECT_FALSE(fs::exists(table));
  EXPECT_EQ(Bytes(Path("keep.dbt")), memoBefore);
  EXPECT_EQ(Tool({"create", table, "NAME;C;10;0"}).status, 0);
  EXPECT_EQ(Bytes(Path("keep.dbt")), memoBefore);
}

TEST_F(DbftoolTest, InfoListsTheLayout) {
  const std::string table = Path("orders.dbf");
  ASSERT_EQ(Tool({"create", table, "--kind", "dbase3", "NAME;C;20;0", "NOTES;M;10;0"}).status, 0);
  const Result r = Tool({"info", table});
  EXPECT_EQ(r.status, 0);
  for (const std::string line :
       {"version: 0x83", "records: 0", "header length: 97", "record length: 31", "fields: 2",
        "   1  NAME        C  20   0", "   2  NOTES       M  10   0"}) {
    EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
  }
  EXPECT_NE(r.out.find("memo file: " + Path("orders.dbt") + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(Tool({"info", Path("missing.dbf")}).status, 1);

  // A missing memo file is named as the engine names it: the extension in
  // upper case unless the table's is all lower case.
  for (const std::string name : {"Mixed.dBf", "lower.dbf", "UPPER.DBF"}) {
    ASSERT_EQ(Tool({"create", Path(name), "NOTES;M;10;0"}).status, 0);
    const std::string stem = name.substr(0, name.size() - 4);
    const std::string memo = Path(stem + (name == "lower.dbf" ? ".dbt" : ".DBT"));
    ASSERT_TRUE(fs::exists(memo)) << memo;
    EXPECT_NE(Tool({"info", Path(name)}).out.find("memo file: " + memo + "\n"), std::string::npos);
    fs::remove(memo);
    EXPECT_NE(Tool({"info", Path(name)}).out.find("memo file: " + memo + " (missing)\n"),
              std::string::npos);
  }

  // Type bytes that are no printable letter are shown in hex.
  const std::string odd = Path("odd.dbf");
  ASSERT_EQ(Tool({"create", odd, "A;C;3;0", "B;C;4;0", "C;C;5;0"}).status, 0);
  {
    std::fstream f(odd, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(32 + 11);
    f.put('\0');
    f.seekp(64 + 11);
    f.put('\x7F');
  }
  const Result info = Tool({"info", odd});
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.out.find('\0'), std::string::npos);
  for (const std::string line : {"   1  A           0x00   3   0", "   2  B           0x7F   4   0",
                                 "   3  C           C   5   0"}) {
    EXPECT_NE(info.out.find(line + "\n"), std::string::npos) << line << "\n" << info.out;
  }
}

// The tables of other programs: record counts and field tables agree with
// the listings beside them; versions the engine does not open are refused.
TEST(DbftoolPeerFixtures, TablesOfOtherProgramsMatchTheirListings) {
  const char* root = std::getenv("WARELOOM_PEER_FIXTURES");
  if (root == nullptr || !fs::is_directory(fs::path(root) / "infused-dbf")) {
    GTEST_SKIP() << "no tables of other programs at WARELOOM_PEER_FIXTURES";
  }
  int listed = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(root) / "infused-dbf")) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 12 || name.substr(name.size() - 12) != "_summary.txt") continue;
    const std::string table =
        (entry.path().parent_path() / (name.substr(0, name.size() - 12) + ".dbf")).string();
    SCOPED_TRACE(table);
    std::ifstream summary(entry.path());
    std::string line, version;
    long records = -1;
    std::vector<std::string> fields;
    bool inFields = false;
    while (std::getline(summary, line)) {
      if (line.rfind("Type: (", 0) == 0) version = line.substr(7, 2);
      if (line.rfind("Records: ", 0) == 0) records = std::stol(line.substr(9));
      if (line.rfind("-----", 0) == 0) {
        inFields = true;
        continue;
      }
      std::istringstream words(line);
      std::string fieldName, type, width, decimals;
      if (inFields && (words >> fieldName >> type >> width >> decimals)) {
        fields.push_back(fieldName + " " + type + " " + width + " " + decimals);
      }
    }
    ++listed;
    const Result info = Tool({"info", table});
    if (version == "02" || version == "31" || version == "32" || version == "8c") {
      EXPECT_EQ(info.status, 1);
      continue;
    }
    ASSERT_EQ(info.status, 0);
    std::vector<std::string> ours;
    bool inList = false;
    for (const std::string& l : Lines(info.out)) {
      std::istringstream words(l);
      std::string number, fieldName, type, width, decimals;
      if (inList && (words >> number >> fieldName >> type >> width >> decimals)) {
        ours.push_back(fieldName + " " + type + " " + width + " " + decimals);
      }
      inList |= l.rfind("fields: ", 0) == 0;
    }
    // Names in other code pages (the Cyrillic tables) are decoded by the
    // page the table declares, as the listing shows them.
    EXPECT_EQ(ours, fields);
    const Result dump = Tool({"dump", table, "--all"});
    EXPECT_EQ(static_cast<long>(Lines(dump.out).size()), records);
    for (const std::string& l : Lines(dump.out)) {
      std::vector<JsonMember> members;
      std::string error;
      // A table may name two fields alike (dbase_03 does); each still has a
      // key of its own.
      EXPECT_TRUE(ParseJsonObject(l, &members, &error)) << error << "\n" << l;
      EXPECT_EQ(members.size(), fields.size() + 2);
    }
  }
  EXPECT_GE(listed, 10);
}

// The tables of other programs that declare a code page dump with the
// characters their readers show: python3-dbfread and the listings of the
// reader whose fixtures they are (its Mazovia expectation included).
TEST(DbftoolPeerFixtures, TablesInTheirOwnCodePageDumpTheirCharacters) {
  const char* root = std::getenv("WARELOOM_PEER_FIXTURES");
  if (root == nullptr || !fs::is_directory(fs::path(root) / "infused-dbf")) {
    GTEST_SKIP() << "no tables of other programs at WARELOOM_PEER_FIXTURES";
  }
  struct Case {
    const char* table;
    const char* page;  // the "code page:" line of info
    int record;
    const char* key;
    const char* text;
  } cases[] = {
      {"infused-dbf/cp1251.dbf", "1251 (Windows Cyrillic), from byte 29 (language driver 0xC9)", 1,
       "NAME", "амбулаторно-поликлиническое"},
      {"infused-dbf/cp1251.dbf", nullptr, 4, "NAME", "образовательное медицинское учреждение"},
      {"infused-dbf/mazovia.dbf", "620 (Mazovia), from byte 29 (language driver 0x69)", 2, "A2",
       "Ś╫êëτ⌡ś"},
      {"infused-dbf/dbase_03_cyrillic.dbf", "65001 (UTF-8), from byte 29 (language driver 0xF0)", 1,
       "ШАР", "Номер"},
      {"infused-dbf/dbase_03_cyrillic.dbf", nullptr, 2, "ШАР", "Культ"},
      {"dbffile/dbase_currency.dbf", "874 (Windows Thai), from byte 29 (language driver 0x7C)", 1,
       "LCCODE", "6505-003-0001"},
      {"infused-dbf/dbase_30.dbf", "1252 (Windows Western), from byte 29 (language driver 0x03)", 0,
       nullptr, nullptr},
      // Big5 text without a declaration: read as code page 437, as always.
      {"dbffile/dbase_not_latin1.dbf", "437 (DOS Latin US), none declared", 1, "ªaº}",
       "ÑxÑ_┐ñÑ├⌐M"},
  };
  for (const Case& c : cases) {
    const std::string table = (fs::path(root) / c.table).string();
    SCOPED_TRACE(table);
    if (c.page) {
      const Result info = Tool({"info", table});
      EXPECT_NE(info.out.find(std::string("code page: ") + c.page + "\n"), std::string::npos)
          << info.out;
      EXPECT_EQ(info.err, "");
    }
    if (!c.key) continue;
    const Result dump = Tool({"dump", table});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const std::vector<std::string> lines = Lines(dump.out);
    ASSERT_GE(static_cast<int>(lines.size()), c.record);
    std::vector<JsonMember> members;
    std::string error;
    ASSERT_TRUE(ParseJsonObject(lines[c.record - 1], &members, &error)) << error;
    bool found = false;
    for (const JsonMember& m : members) {
      if (m.key == c.key) {
        found = true;
        EXPECT_EQ(m.value.text, c.text);
      }
    }
    EXPECT_TRUE(found) << c.key << " in " << lines[c.record - 1];
  }
  // --ansi and --codepage override a declaration that lies.
  const std::string cp1251 = (fs::path(root) / "infused-dbf/cp1251.dbf").string();
  EXPECT_NE(Tool({"dump", cp1251, "--codepage", "437"}).out.find("\"NAME\":\"═╚╚\""),
            std::string::npos);
  EXPECT_NE(Tool({"dump", cp1251, "--ansi"}).out.find("\"NAME\":\"ÍÈÈ\""), std::string::npos);
}

// A table whose byte 29 and .cpg disagree is read by the .cpg, one whose
// byte 29 is not known as code page 437; each is said once on standard
// error, and nothing of the table is rewritten.
TEST_F(DbftoolTest, OddCodePageDeclarationsAreToldOnceAndReadByTheRule) {
  const std::string table = Path("names.dbf");
  ASSERT_EQ(Tool({"create", table, "--codepage", "1251", "NAME;C;10;0"}).status, 0);
  ASSERT_EQ(Tool({"append", table}, R"({"NAME":"Щука"})"
                                    "\n")
                .status,
            0);
  const std::string bytes = Bytes(table);
  ASSERT_EQ(bytes[29], '\xC9');
  EXPECT_NE(bytes.find("\xD9\xF3\xEA\xE0"), std::string::npos);  // in Windows-1251

  // The .cpg names code page 866: it decides.
  platform::testing::WriteWholeFile(Path("NAMES.CPG"), "866\n");
  Result r = Tool({"dump", table});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\"NAME\":\"┘єър\""), std::string::npos)
      << "read in 866 the bytes spell other letters: " << r.out;
  r = Tool({"dump", table});
  EXPECT_EQ(r.out.find("Щука"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "dbftool: " + table +
                       ": byte 29 (0xC9, code page 1251) and its .cpg (code page 866) "
                       "disagree; read as code page 866 (the .cpg)\n");
  r = Tool({"info", table});
  EXPECT_NE(r.out.find("code page: 866 (DOS Cyrillic), from " + Path("NAMES.CPG") + " (\"866\")"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
  // Appending follows the .cpg too.
  ASSERT_EQ(Tool({"append", table}, R"({"NAME":"Щука"})"
                                    "\n")
                .status,
            0);
  EXPECT_NE(Bytes(table).find("\x99\xE3\xAA\xA0"), std::string::npos);  // in 866
  fs::remove(Path("NAMES.CPG"));

  // An unknown language driver: told, read as 437, and the table unchanged.
  {
    std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(29);
    f.put('\x7F');
  }
  const std::string before = Bytes(table);
  r = Tool({"dump", table});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "dbftool: " + table + ": language driver 0x7F is not known; read as code page 437\n");
  EXPECT_NE(r.out.find("\"NAME\":\"┘≤Ωα\""), std::string::npos) << r.out;
  r = Tool({"info", table});
  EXPECT_NE(r.out.find("code page: 437 (DOS Latin US), none declared\n"), std::string::npos);
  EXPECT_NE(r.out.find("language driver (byte 29): 0x7F\n"), std::string::npos);
  EXPECT_EQ(Bytes(table), before);
}

// create --codepage declares the page in byte 29; a page without an id and
// one that is not known are refused before any file is made.
TEST_F(DbftoolTest, CreateDeclaresItsCodePage) {
  struct Case {
    const char* page;
    char byte29;
  } cases[] = {{"437", '\x01'}, {"850", '\x02'},  {"852", '\x64'},  {"CP866", '\x65'},
               {"620", '\x69'}, {"1250", '\xC8'}, {"1257", '\xCC'}, {"874", '\x7C'}};
  for (const Case& c : cases) {
    const std::string table = Path(std::string("t") + c.page + ".dbf");
    ASSERT_EQ(Tool({"create", table, "--codepage", c.page, "A;C;5;0"}).status, 0) << c.page;
    EXPECT_EQ(Bytes(table)[29], c.byte29) << c.page;
  }
  ASSERT_EQ(Tool({"create", Path("plain.dbf"), "A;C;5;0"}).status, 0);
  EXPECT_EQ(Bytes(Path("plain.dbf"))[29], '\x01');
  for (const char* page : {"65001", "28591", "932", "abc"}) {
    const Result r = Tool({"create", Path("refused.dbf"), "--codepage", page, "A;C;5;0"});
    EXPECT_EQ(r.status, 2) << page;
    EXPECT_FALSE(fs::exists(Path("refused.dbf"))) << page;
  }
  EXPECT_EQ(Tool({"dump", Path("plain.dbf"), "--codepage"}).status, 2);
}

}  // namespace
}  // namespace wareloom

namespace wareloom {
namespace {

// check: one line per finding with its record, one summary line; 0 when
// sound (notes included), 1 when anything was found or the table could not
// be read.
TEST_F(DbftoolTest, CheckReportsEachProblemWithItsRecordAndOneSummary) {
  const std::string table = Path("t.dbf");
  ASSERT_EQ(Tool({"create", table, "NAME;C;4;0", "PRICE;N;6;2"}).status, 0);
  ASSERT_EQ(Tool({"append", table}, "{\"NAME\":\"a\",\"PRICE\":1}\n{\"NAME\":\"b\",\"PRICE\":2}\n")
                .status,
            0);
  Result r = Tool({"check", table});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, table + ": sound: 2 records, 0 memos\n");

  std::string bytes = Bytes(table);
  const size_t second = bytes.size() - 1 - 11;  // record 2: mark, NAME 4, PRICE 6
  bytes[second] = '#';
  bytes.replace(second + 5, 6, "  1,50");
  bytes.pop_back();  // the end mark: a note only
  std::ofstream(table, std::ios::binary | std::ios::trunc) << bytes;
  r = Tool({"check", table});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{"record 2: the deletion mark 0x23 is neither a blank nor *",
                                      "record 2: field PRICE (N): \"1,50\" is no number",
                                      "note: record 2: no end mark (0x1A) after the last record",
                                      table + ": 2 problems found: 2 records, 0 memos; 1 note"}));
  EXPECT_EQ(Bytes(table), bytes);

  r = Tool({"check", Path("missing.dbf")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Path("missing.dbf") + ": check stopped: file not found\n");
  EXPECT_EQ(Tool({"check"}).status, 2);
  EXPECT_EQ(Tool({"check", table, "more"}).status, 2);
}

}  // namespace
}  // namespace wareloom

namespace wareloom {
namespace {

// pack: one line saying what it did, the backup beside the table unless
// --no-backup; a refusal in words on standard error with status 1.
TEST_F(DbftoolTest, PackRemovesDeletedRecordsAndSaysWhatItFreed) {
  const std::string table = Path("t.dbf");
  ASSERT_EQ(Tool({"create", table, "--kind", "dbase4", "NAME;C;4;0", "NOTES;M;10;0"}).status, 0);
  ASSERT_EQ(Tool({"append", table},
                 "{\"NAME\":\"a\",\"NOTES\":\"first\"}\n"
                 "{\"NAME\":\"b\",\"NOTES\":\"second\"}\n")
                .status,
            0);
  std::string bytes = Bytes(table);
  bytes[bytes.size() - 1 - 15 * 2] = '*';  // record 1 of two 15-byte records
  std::ofstream(table, std::ios::binary | std::ios::trunc) << bytes;

  Result r = Tool({"pack", table});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Compacted t.dbf: 1 deleted record removed, ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("kept as t.bak (its memo file as t.tbk)."), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(Path("t.bak")));
  r = Tool({"dump", table});
  EXPECT_EQ(Lines(r.out).size(), 1u);
  EXPECT_NE(r.out.find("\"NOTES\":\"second\""), std::string::npos) << r.out;

  fs::remove(Path("t.bak"));
  r = Tool({"pack", table, "--no-backup"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "t.dbf has no deleted records and no memo space to free; it was left as it "
            "is.\n");
  EXPECT_FALSE(fs::exists(Path("t.bak")));

  r = Tool({"pack", Path("missing.dbf")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dbftool: missing.dbf does not exist. Nothing was changed.\n");
  EXPECT_EQ(Tool({"pack"}).status, 2);
  EXPECT_EQ(Tool({"pack", table, "--keep"}).status, 2);
}

}  // namespace
}  // namespace wareloom
