// The table check against sound tables of every writer (the engine, the
// peer fixtures, python3-dbf, GDAL and shapelib) and against each kind of
// damage, built byte by byte: every damage is found and named with its
// record, and nothing is changed.
#include "engine/dbf/table_check.h"

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "engine/dbf/pack_switch.h"
#include "engine/dbf/table_fixture_test.h"
#include "engine/services/error_codes.h"
#include "engine/services/error_recorder_test.h"
#include "engine/services/lock_holder_test.h"
#include "platform/file_io.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;
using testing::BE32;
using testing::Dbase3MemoFile;
using testing::Dbase4MemoFile;
using testing::FieldSpec;
using testing::FoxMemoFile;
using testing::LE32;
using testing::MemoField;
using testing::TableFile;

// What one run of the check gave: its result and the findings handed to the sink, in the order
// they came. Both helpers pass over notes, so a test that expects damage fails when the check
// reports it merely as a note.
struct Checked {
  CheckResult result;
  std::vector<CheckFinding> findings;

  std::string Problems() const {
    std::string all;
    for (const CheckFinding& f : findings) {
      if (!f.note) all += "record " + std::to_string(f.record) + ": " + f.text + "\n";
    }
    return all;
  }
  // The record must match exactly, while `part` may stand anywhere in the text, so a table row can
  // leave out the wording around the words it cares about.
  bool Has(int32_t record, const std::string& part) const {
    for (const CheckFinding& f : findings) {
      if (!f.note && f.record == record && f.text.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

Checked Check(const std::string& path) {
  Checked c;
  // The sink writes into the local `c` through a reference, so it must not be called once this
  // function has returned.
  c.result = CheckTable(path, [&c](const CheckFinding& f) { c.findings.push_back(f); });
  return c;
}

// ---------------------------------------------------------------- sound tables

// Tables the engine writes, in each kind, after appends, memo rewrites
// (each leaving the old memo's blocks behind or in the free chain) and
// deletes: sound, whatever space the rewrites left.
TEST(TableCheck, TablesTheEngineWritesAreSound) {
  for (DbfKind kind : {DbfKind::DBaseIII, DbfKind::DBaseIV, DbfKind::FoxPro2}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TempFolder folder;
    const std::string path = folder.Path("t.dbf");
    {
      // The inner block ends the creator's life before DbfFile opens the same path below.
      DbfCreator creator(path, kind);
      creator.AddField("name", 'C', 8, 0);
      creator.AddField("notes", 'M', 10, 0);
      creator.AddField("price", 'N', 8, 2);
      creator.AddField("sold", 'D', 8, 0);
      creator.AddField("ok", 'L', 1, 0);
    }
    // Declared outside the table's block, so that it also catches what is reported while the table
    // closes.
    ErrorRecorder recorder;
    {
      DbfFile table(path, platform::kAccessReadWrite | platform::kShareDenyNone);
      ASSERT_TRUE(table.Activate());
      for (int i = 0; i < 12; ++i) {
        table.BlankRecord();
        table.PutFieldText(1, "r" + std::to_string(i));
        // Memo lengths grow in steps of 150 bytes: record 1 gets an empty memo, record 2 gets 150
        // bytes and record 12 gets 1650.
        const std::string memo(static_cast<size_t>(i) * 150, static_cast<char>('a' + i));
        table.WriteMemoData(2, memo.data(), static_cast<int32_t>(memo.size()));
        table.PutNumber(3, i * 1.25L);
        table.PutDate(4, i % 2 ? 2460000 + i : 0);
        table.PutLogical(5, i % 3 == 0);
        ASSERT_TRUE(table.AppendRecord());
      }
      // These held 150, 600 and 1200 bytes, so 700 bytes make the first two longer and the third
      // shorter.
      for (int n : {2, 5, 9}) {
        ASSERT_TRUE(table.GoToRecord(n));
        const std::string memo(700, 'z');
        table.WriteMemoData(2, memo.data(), 700);
        ASSERT_TRUE(table.WriteCurrentRecord());
      }
      for (int n : {3, 7}) {
        ASSERT_TRUE(table.GoToRecord(n));
        ASSERT_TRUE(table.DeleteRecord());
      }
    }
    ASSERT_TRUE(ErrorRecorder::Reports().empty());
    // By now the DbfFile is gone, so the check reads what stands in the files after closing.
    const Checked c = Check(path);
    EXPECT_EQ(c.result.code, 0);
    EXPECT_EQ(c.result.problems, 0) << c.Problems();
    EXPECT_EQ(c.result.records, 12);
    EXPECT_EQ(c.result.deleted, 2);
    // 11 and not 12, because the empty memo of record 1 leaves its field pointing at nothing. The
    // rewrites replace memos that were there already, and the two deleted records still count with
    // theirs.
    EXPECT_EQ(c.result.memos, 11);
  }
}

bool IsTableFile(const fs::path& path) {
  std::string ext = path.extension().string();
  // The cast matters: tolower is undefined for a negative char, which a non-ASCII byte in a file
  // name can be.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".dbf" || ext == ".dbc";
}

void ExpectSound(const std::string& path) {
  SCOPED_TRACE(path);
  const Checked c = Check(path);
  EXPECT_EQ(c.result.code, 0);
  EXPECT_EQ(c.result.problems, 0) << c.Problems();
  // Without this, a table that the other program left empty would pass as sound with nothing
  // checked.
  EXPECT_GT(c.result.records, 0);
}

// Every table of the peer fixtures is sound but those the engine does not
// read at all (other version bytes: not checked) and those shipped without
// their memo file (found).
TEST(TableCheckPeer, EveryFixtureIsSoundOrItsDamageIsFound) {
  // The null test has to come first, as getenv gives null for an unset variable and a path cannot
  // be built from that.
  const char* root = std::getenv("WARELOOM_PEER_FIXTURES");
  if (!root || !fs::is_directory(root)) GTEST_SKIP() << "no peer fixtures folder";
  int tables = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || !IsTableFile(entry.path())) continue;
    ++tables;
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    const std::string before = ReadWholeFile(path);
    const Checked c = Check(path);
    const uint8_t version = static_cast<uint8_t>(before[0]);
    // A kind that is not read is answered through the code alone. It must not count as a problem,
    // because nothing is known to be wrong with the file.
    if (version == 0x02 || version == 0x31 || version == 0x32 || version == 0x8C) {
      EXPECT_EQ(c.result.code, kErrNotATable);
      EXPECT_EQ(c.result.problems, 0);
    } else if (path.find("_missing_memo") != std::string::npos) {
      // Exactly one problem for the whole table: a missing memo file is not reported again for
      // each record that points into it.
      EXPECT_EQ(c.result.problems, 1) << c.Problems();
      EXPECT_TRUE(c.Has(0, "is missing")) << c.Problems();
    } else {
      EXPECT_EQ(c.result.code, 0);
      EXPECT_EQ(c.result.problems, 0) << c.Problems();
    }
  }
  // Guards against a folder that exists but holds few or no tables, where the loop would pass
  // without testing much.
  EXPECT_GT(tables, 20);
}

// The command goes through the shell, and only exit status 0 counts as success. The tests use this
// both to probe whether a program is installed and to run it.
bool Runs(const std::string& command) { return std::system(command.c_str()) == 0; }

// Tables that python3-dbf (dBASE III, FoxPro and Visual FoxPro, with memos
// rewritten and records deleted), GDAL (from a CSV with empty values) and
// shapelib (with an empty number) write are sound.
TEST(TableCheckPeer, TablesOtherProgramsWriteAreSound) {
  TempFolder folder;
  int written = 0;
  if (Runs("/usr/bin/python3 -c 'import dbf' 2>/dev/null")) {
    const std::string script = folder.Path("write.py");
    // The script varies what each row leaves out: two dates in three are None and every fourth
    // memo starts empty. Rewriting every third memo moves sizes both ways: row 3 shrinks from 840
    // to 720 bytes, while row 12 goes from no memo to 2880.
    WriteWholeFile(script, R"(import dbf, datetime, sys
for kind in ('db3', 'fp', 'vfp'):
    t = dbf.Table(sys.argv[1] + '/py_' + kind,
                  'name C(10); qty N(5,0); price N(8,2); born D; ok L; notes M', dbf_type=kind)
    t.open(dbf.READ_WRITE)
    for i in range(30):
        t.append(('item%d' % i, i, i * 1.5, datetime.date(2020, 1, 1 + i % 28) if i % 3 else None,
                  i % 2 == 0, ('memo %d ' % i) * (i * 40) if i % 4 else ''))
    for i, r in enumerate(t):
        if i % 5 == 0:
            dbf.delete(r)
        if i % 3 == 0:
            with r:
                r.notes = 'changed ' * (i * 30)
    t.close()
)");
    ASSERT_TRUE(Runs("/usr/bin/python3 " + script + " " + folder.path()));
    for (const char* kind : {"db3", "fp", "vfp"})
      ExpectSound(folder.Path("py_" + std::string(kind) + ".dbf"));
    written += 3;
  }
  if (Runs("command -v ogr2ogr >/dev/null")) {
    // The row `def` has no quantity and no date, and the quoted "g,h" puts a comma inside a text
    // value.
    WriteWholeFile(
        folder.Path("in.csv"),
        "name,qty,price,born\nabc,1,1.5,2020-01-02\ndef,,2.25,\n\"g,h\",3,-4.5,1999-12-31\n");
    // Type detection turns qty, price and born into number and date fields. As plain text fields
    // their empty values would not test how blanks in such fields are read.
    ASSERT_TRUE(Runs("cd " + folder.path() +
                     " && ogr2ogr -f 'ESRI Shapefile' gdal.dbf in.csv -oo AUTODETECT_TYPE=YES"));
    ExpectSound(folder.Path("gdal.dbf"));
    ++written;
  }
  if (Runs("command -v dbfcreate >/dev/null")) {
    // The second dbfadd passes an empty argument for price, which is the empty number this case is
    // about.
    ASSERT_TRUE(Runs("cd " + folder.path() +
                     " && dbfcreate shp.dbf -s name 10 -n qty 5 0 -n price 8 2"
                     " && dbfadd shp.dbf abc 1 1.5 && dbfadd shp.dbf def 2 ''"));
    ExpectSound(folder.Path("shp.dbf"));
    ++written;
  }
  // One installed program is enough for the test to count; it is skipped only when all three are
  // absent.
  if (written == 0) GTEST_SKIP() << "no peer program installed";
}

// ---------------------------------------------------------------- damage

const std::vector<FieldSpec> kFields = {
    {"NAME", 'C', 6}, {"PRICE", 'N', 8, 2}, {"SOLD", 'D', 8}, {"OK", 'L', 1}};

// Three sound records of kFields.
TableFile Plain() {
  TableFile t;
  t.fields = kFields;
  // Each record is 24 bytes: the deletion mark at 0, NAME at 1, PRICE at 7, SOLD at 15 and OK at
  // 23. The damages below write at these offsets. Blank dates and a `?` in OK are sound values,
  // and the third record is marked deleted.
  t.records = {" one       1.5020260517T", " two      -0.10        F", "*three    12.00        ?"};
  return t;
}

// Records of NAME and a memo field pointing at the given blocks.
TableFile WithMemos(uint8_t version, const std::vector<uint32_t>& blocks) {
  TableFile t;
  // The version byte decides which memo file the check looks for, so callers must pair it with the
  // right builder: 0x83 with Dbase3MemoFile, 0x8B with Dbase4MemoFile, 0xF5 with FoxMemoFile.
  t.version = version;
  t.fields = {{"NAME", 'C', 4}, {"NOTES", 'M', 10}};
  // 15 bytes in all: the blank deletion mark, the four bytes of NAME and the ten of the memo
  // number.
  for (uint32_t b : blocks) t.records.push_back(" rec " + MemoField(b));
  return t;
}

struct Damage {
  const char* what;
  std::string table;
  std::string memo;  // written beside the table as t.dbt or t.fpt when given
  // It stands before `record`, so a row has to spell the extension out even when it has no memo
  // file; the default cannot be skipped over in a positional initializer.
  std::string memoExtension = ".dbt";
  int32_t record;    // where the finding is
  const char* says;  // a part of its text
};

std::vector<Damage> Damages() {
  std::vector<Damage> d;
  // Every call starts from a fresh Plain(), so damages never add up from one row to the next.
  const auto plain = [](auto change) {
    TableFile t = Plain();
    change(t);
    return t.Build();
  };
  // The header and the end of the file.
  d.push_back({"header count above the file's", plain([](TableFile& t) { t.headerCount = 5; }), "",
               ".dbt", 4, "the header counts 5 records, the file holds 3"});
  // The finding sits at the first record on which header and file disagree: record 3 here, which
  // the header leaves out, and record 4 above, which the file lacks.
  d.push_back({"header count below the file's", plain([](TableFile& t) { t.headerCount = 2; }), "",
               ".dbt", 3, "the header counts 2 records, the file holds 3"});
  // The five bytes of " half" and the end mark make the 6. They are too few for a record of 24, so
  // the finding names record 3, the last whole one.
  d.push_back({"a cut-off record", plain([](TableFile& t) { t.end = " half\x1A"; }), "", ".dbt", 3,
               "6 bytes of a record that was cut off"});
  d.push_back({"no end mark but a stray byte", plain([](TableFile& t) { t.end = "x"; }), "", ".dbt",
               3, "the byte after the last record is 0x78"});
  d.push_back({"end mark in the records", plain([](TableFile& t) { t.records[1][0] = '\x1A'; }), "",
               ".dbt", 2, "an end mark (0x1A) stands where the record's deletion mark"});
  d.push_back({"deletion mark", plain([](TableFile& t) { t.records[0][0] = 'D'; }), "", ".dbt", 1,
               "the deletion mark 0x44 is neither a blank nor *"});
  // 24 is the deletion mark plus the field widths: 1 + 6 + 8 + 8 + 1. The finding concerns the
  // layout of the whole table, hence record 0.
  d.push_back({"fields shorter than the record", plain([](TableFile& t) { t.recordLength = 30; }),
               "", ".dbt", 0, "the fields take 24 bytes of each record, the record length is 30"});
  // Values that do not read.
  d.push_back({"number", plain([](TableFile& t) { t.records[1].replace(7, 8, "   12,50"); }), "",
               ".dbt", 2, "field PRICE (N): \"12,50\" is no number"});
  // All digits, but month 13 and day 45: the check has to test the calendar and not just the
  // characters.
  d.push_back({"date", plain([](TableFile& t) { t.records[0].replace(15, 8, "20261345"); }), "",
               ".dbt", 1, "field SOLD (D): \"20261345\" is no date"});
  d.push_back({"date of letters",
               plain([](TableFile& t) { t.records[2].replace(15, 8, "ABCDEFGH"); }), "", ".dbt", 3,
               "field SOLD (D): \"ABCDEFGH\" is no date"});
  // The field holds the single byte 0x01, while the expected text holds the four characters \x01,
  // as the check writes bytes that cannot be printed.
  d.push_back({"logical", plain([](TableFile& t) { t.records[1][23] = '\x01'; }), "", ".dbt", 2,
               "field OK (L): \"\\x01\" is no logical value"});
  // Memo block numbers.
  {
    TableFile t = WithMemos(0x83, {1});
    // Written by hand, since MemoField takes only numbers.
    t.records.push_back(" bad       abc");
    d.push_back({"memo block number of letters", t.Build(), Dbase3MemoFile({"one"}), ".dbt", 2,
                 "field NOTES (M): \"abc\" is no memo block number"});
  }
  d.push_back({"dBASE III block past the end", WithMemos(0x83, {1, 9}).Build(),
               Dbase3MemoFile({"one"}), ".dbt", 2, "block 9 lies past the end of the memo file"});
  {
    std::string memo = Dbase3MemoFile({"one", "two"});
    memo.replace(0, 4, LE32(2));  // the second memo lies at the next free block
    // A memo must lie below the next free block: block 1 does, but block 2 does not, although its
    // bytes are in the file.
    d.push_back({"dBASE III memo past the next free block", WithMemos(0x83, {1, 2}).Build(), memo,
                 ".dbt", 2, "lies past the memo file's next free block 2"});
  }
  {
    std::string memo = Dbase3MemoFile({"one", "two"});
    // Cuts off the last 512-byte block and puts one of plain letters in its place, so the file
    // keeps its length and block 2 still lies inside it.
    memo.resize(memo.size() - 512);
    memo += std::string(512, 'x');  // the second memo lost its end marks
    d.push_back({"dBASE III memo without end mark", WithMemos(0x83, {1, 2}).Build(), memo, ".dbt",
                 2, "the memo at block 2 has no end mark (0x1A)"});
  }
  // The later record gets the finding, and the text names the earlier one that held the block
  // first.
  d.push_back({"two records share one memo", WithMemos(0x83, {1, 2, 1}).Build(),
               Dbase3MemoFile({"one", "two"}), ".dbt", 3,
               "points at block 1, as record 1's NOTES does: two memo fields share one memo"});
  // 700 bytes do not fit one block of 512, so the memo at block 1 runs on into block 2, where
  // record 2 points.
  d.push_back({"memos overlap", WithMemos(0x83, {1, 2}).Build(),
               Dbase3MemoFile({std::string(700, 'a')}), ".dbt", 2,
               "the memo at block 2 overlaps record 1's NOTES's memo at block 1"});
  d.push_back({"memo file missing", WithMemos(0x83, {1}).Build(), "", ".dbt", 0, "the memo file"});
  // The first memo is at byte 512, which is block 8, so blocks here are 64 bytes. Block 3 would
  // start at byte 192, inside the 512-byte header.
  d.push_back({"FoxPro block inside the header", WithMemos(0xF5, {8, 3}).Build(),
               FoxMemoFile({"one"}), ".fpt", 2, "block 3 lies inside the memo file's header"});
  {
    std::string memo = FoxMemoFile({"one"});
    // A memo block opens with its type as four bytes, high byte first.
    memo.replace(512, 4, BE32(7));
    d.push_back({"FoxPro memo of an unknown type", WithMemos(0xF5, {8}).Build(), memo, ".fpt", 1,
                 "block 8 holds no memo (memo type 7)"});
  }
  // dBASE IV memos and the free chain, as the engine's memo tests damage them.
  {
    std::string memo = Dbase4MemoFile({"one", "two"});
    // Byte 1024 is the start of block 2, so this spoils the opening bytes by which a block in use
    // is known.
    memo.replace(1024, 2, "ab");
    d.push_back({"dBASE IV block without a block header", WithMemos(0x8B, {1, 2}).Build(), memo,
                 ".dbt", 2, "block 2 holds no memo (no block header)"});
  }
  {
    std::string memo = Dbase4MemoFile({"one"});
    // Byte 516 is the length in the header of block 1. It counts the 8 header bytes too, which is
    // why the message says 4992 and not 5000.
    memo.replace(516, 4, LE32(5000));
    d.push_back({"dBASE IV memo longer than the file", WithMemos(0x8B, {1}).Build(), memo, ".dbt",
                 1, "the memo at block 1 (4992 bytes) runs past the end of the memo file"});
  }
  {
    std::string memo = Dbase4MemoFile({"one"}, {1, 1});  // runs at 2 and 3
    memo.replace(3 * 512, 4, LE32(2));                   // 3 links back to 2
    d.push_back({"free chain loop", WithMemos(0x8B, {1}).Build(), memo, ".dbt", 0,
                 "the memo file's free chain loops back to block 2"});
  }
  {
    std::string memo = Dbase4MemoFile({"one"}, {1});
    // The first four bytes of the file say where the chain starts, and block 0 is the header
    // itself.
    memo.replace(0, 4, LE32(0));
    d.push_back({"free chain into the header", WithMemos(0x8B, {1}).Build(), memo, ".dbt", 0,
                 "the memo file's free chain links into its header"});
  }
  {
    std::string memo = Dbase4MemoFile({"one"}, {1});
    // A free block holds the next link in its first four bytes and the length of its run in the
    // next four. Five blocks from block 2 would need the file to reach through block 6.
    memo.replace(2 * 512 + 4, 4, LE32(5));
    d.push_back({"free run past the end", WithMemos(0x8B, {1}).Build(), memo, ".dbt", 0,
                 "the free run at block 2 (5 blocks) reaches past the end of the memo file"});
  }
  {
    // The chain's run at 2 takes blocks 2-3, where record 2's memo lies.
    std::string memo = Dbase4MemoFile({"one", "two", "three"});
    memo.replace(0, 4, LE32(2));
    // Next link 4, just past the three memos, and a run of 2 blocks. Record 1's memo at block 1
    // stays clear of it, so only record 2 is at fault.
    memo.replace(2 * 512, 8, LE32(4) + LE32(2));
    d.push_back({"a memo in use in the free chain", WithMemos(0x8B, {1, 3}).Build(), memo, ".dbt",
                 2, "the memo at block 3 lies in the free chain"});
  }
  {
    std::string memo = Dbase4MemoFile({"one"}, {2});  // run at 2-3
    memo.replace(0, 4, LE32(3));                      // chain: 3 -> 2 (2 blocks): overlap
    memo.replace(3 * 512, 8, LE32(2) + LE32(1));
    // The length behind this link is left at 2, so the run covers blocks 2 and 3, and block 3 is
    // also a run of its own.
    memo.replace(2 * 512, 4, LE32(4));
    d.push_back({"free runs overlap", WithMemos(0x8B, {1}).Build(), memo, ".dbt", 0,
                 "the free runs at blocks 2 and 3 overlap"});
  }
  return d;
}

TEST(TableCheck, EachDamageIsFoundWithItsRecordAndNothingIsChanged) {
  {
    // First the undamaged table, which must give neither problems nor notes; otherwise a finding
    // below could come from Plain() and not from the damage.
    TempFolder folder;
    WriteWholeFile(folder.Path("t.dbf"), Plain().Build());
    const Checked sound = Check(folder.Path("t.dbf"));
    ASSERT_EQ(sound.result.problems, 0) << sound.Problems();
    ASSERT_EQ(sound.result.notes, 0);
    EXPECT_EQ(sound.result.deleted, 1);
  }
  for (const Damage& d : Damages()) {
    SCOPED_TRACE(d.what);
    TempFolder folder;
    const std::string table = folder.Path("t.dbf");
    const std::string memo = folder.Path("t" + d.memoExtension);
    WriteWholeFile(table, d.table);
    if (!d.memo.empty()) WriteWholeFile(memo, d.memo);
    const Checked c = Check(table);
    // Damage is told through findings and does not stop the check, not even a missing memo file,
    // so the code stays 0.
    EXPECT_EQ(c.result.code, 0);
    // At least one, because a single damage may break more than one rule; the next line makes sure
    // the expected finding is among them.
    EXPECT_GE(c.result.problems, 1);
    EXPECT_TRUE(c.Has(d.record, d.says)) << c.Problems();
    EXPECT_EQ(ReadWholeFile(table), d.table);
    EXPECT_EQ(ReadWholeFile(memo), d.memo);
    // Comparing contents would not show a file that was added, such as a memo file created where
    // it was missing, so the folder's entries are counted as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()),
              d.memo.empty() ? 1 : 2);
  }
}

// What other programs write and loses nothing is a note, not a problem.
TEST(TableCheck, WhatLosesNothingIsANote) {
  TempFolder folder;
  const std::string path = folder.Path("t.dbf");
  TableFile t = Plain();
  t.end = "";
  t.records[0][0] = '\0';
  WriteWholeFile(path, t.Build());
  // Two memos rewritten elsewhere: blocks 1 and 3 are left.
  TableFile m = WithMemos(0x83, {2, 4});
  WriteWholeFile(folder.Path("m.dbf"), m.Build());
  // Blocks 1 and 3 are left over: 2 times 512 gives the 1024 bytes, and block 2, which is in use,
  // parts them into two runs.
  WriteWholeFile(folder.Path("m.dbt"), Dbase3MemoFile({"old", "two", "old", "four"}));
  for (const auto& [file, notes] : std::map<std::string, std::vector<std::string>>{
           {path, {"the deletion mark is 0x00", "no end mark (0x1A) after the last record"}},
           {folder.Path("m.dbf"),
            {"2 blocks (1024 bytes) of the memo file in 2 runs, the first at block 1, hold no "
             "memo that a record points at: space lost, not data"}}}) {
    const Checked c = Check(file);
    EXPECT_EQ(c.result.problems, 0) << c.Problems();
    // The counts must agree exactly, which rules out extra notes and keeps the indexing below in
    // range. The notes are also expected in order: the deletion mark of record 1 before the
    // missing end mark.
    ASSERT_EQ(c.findings.size(), notes.size());
    for (size_t i = 0; i < notes.size(); ++i) {
      EXPECT_TRUE(c.findings[i].note);
      EXPECT_NE(c.findings[i].text.find(notes[i]), std::string::npos) << c.findings[i].text;
    }
  }
}

// The files a cut-off import or compacting leaves beside the table.
TEST(TableCheck, JournalsBesideTheTableAreFound) {
  TempFolder folder;
  const std::string path = folder.Path("t.dbf");
  WriteWholeFile(path, Plain().Build());
  WriteWholeFile(path + "-journal", "an import's journal");
  Checked c = Check(path);
  EXPECT_TRUE(c.Has(0, "t.dbf-journal lies beside the table: an import into it was cut off"))
      << c.Problems();
  // Has to go before the next steps, or its finding would raise the count of exactly one that is
  // expected at the end.
  fs::remove(path + "-journal");

  // The new table alone, without a switch journal, means the compacting stopped before it touched
  // the old files.
  WriteWholeFile(PackedPath(path), "a compacted table being written");
  c = Check(path);
  EXPECT_TRUE(c.Has(0, "a compacting of the table was cut off before its files were switched"))
      << c.Problems();
  // The packed table from the step before still lies there. With the journal beside it the two are
  // one event, so a single problem is expected and not one for each file.
  WriteWholeFile(PackJournalPath(path), "wareloom pack switch\nend\n");
  c = Check(path);
  EXPECT_EQ(c.result.problems, 1);
  EXPECT_TRUE(c.Has(0, "a compacting of the table was cut off while its files were being switched"))
      << c.Problems();
}

// Shared: a table another program has open for writing is checked all the
// same; one that is missing or held exclusively is not, and says why.
TEST(TableCheck, ReadsSharedAndSaysWhyItCannotRead) {
  TempFolder folder;
  const std::string path = folder.Path("t.dbf");
  WriteWholeFile(path, Plain().Build());
  for (uint8_t share : {platform::kShareDenyNone, platform::kShareExclusive}) {
    // The holder lives for one turn of the loop, so its shared open is over before the exclusive
    // one is tried.
    testing::LockHolder holder(
        {"hold-open", path, std::to_string(platform::kAccessReadWrite | share)});
    // Check may run only once the file is known to be held, or the exclusive case could find it
    // free.
    ASSERT_EQ(holder.answer(), "opened");
    const Checked c = Check(path);
    // A table that cannot be opened gives a code and no finding, which is why the problems stay at
    // 0 in both turns.
    EXPECT_EQ(c.result.code, share == platform::kShareDenyNone ? 0 : 32);
    EXPECT_EQ(c.result.problems, 0);
  }
  EXPECT_EQ(Check(folder.Path("missing")).result.code, kErrFileNotFound);
}

}  // namespace
}  // namespace vestrel
