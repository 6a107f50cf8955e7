// The dataset over tables in their own code page: with TranslateASCII on, a
// name is read in the Windows page of the table's script, edited, stored and
// found again in the file byte for byte in the table's page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/dbf_creator.h"
#include "platform/code_pages.h"
#include "platform/file_io.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;

constexpr uint8_t kShared = platform::kAccessReadWrite | platform::kShareDenyNone;

// `utf8` in 8-bit code page `page`; the test fails on a character the page
// lacks.
std::string InPage(int page, const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = static_cast<uint8_t>(utf8[i]);
    const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= more == 3 ? 0x07 : more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
    for (++i; more > 0 && i < utf8.size() && (static_cast<uint8_t>(utf8[i]) & 0xC0) == 0x80; ++i) {
      c = (c << 6) | (static_cast<uint8_t>(utf8[i]) & 0x3F);
    }
    const int b = platform::CodePageByte(page, c);
    EXPECT_GE(b, 0) << "page " << page << " lacks U+" << std::hex << static_cast<uint32_t>(c);
    out.push_back(static_cast<char>(b < 0 ? '?' : b));
  }
  return out;
}

// A table of one C 20 field declaring `languageDriver`, with `names` (UTF-8)
// stored in `page`.
std::string MakeTable(const TempFolder& folder, const std::string& file, uint8_t languageDriver,
                      int page, const std::vector<std::string>& names) {
  const std::string path = folder.Path(file);
  {
    DbfCreator creator(path);
    creator.languageDriver = languageDriver;
    creator.AddField("NAME", 'C', 20, 0);
  }
  DbfFile table(path, kShared);
  EXPECT_TRUE(table.Activate());
  for (const std::string& name : names) {
    table.BlankRecord();
    EXPECT_TRUE(table.PutFieldText(1, InPage(page, name)));
    EXPECT_TRUE(table.AppendRecord());
  }
  return path;
}

// The records of a table file (everything after its header).
std::string Records(const std::string& path) { return ReadWholeFile(path).substr(65); }

struct PageCase {
  const char* label;
  uint8_t languageDriver;
  int tablePage;
  int textPage;  // the page of the dataset's text with TranslateASCII on
  std::vector<std::string> names;
  std::string edited;
};

class DataSetCodePages : public testing::TestWithParam<PageCase> {};

TEST_P(DataSetCodePages, NamesReadEditedAndStoredComeBackByteForByte) {
  const PageCase& c = GetParam();
  TempFolder folder;
  const std::string path = MakeTable(folder, "names.dbf", c.languageDriver, c.tablePage, c.names);
  TVestrelDataSet set;
  set.SetDatabaseName(folder.path());
  set.SetTableName("names.dbf");
  set.Open();
  EXPECT_EQ(set.TableCodePage(), c.tablePage);
  EXPECT_EQ(set.TextCodePage(), c.textPage);
  EXPECT_EQ(set.CodePageNotice(), "");

  // Read: every name in the text page.
  std::vector<std::string> read;
  for (set.First(); !set.Eof(); set.Next()) read.push_back(set.Fields()[0].AsString());
  std::vector<std::string> expected;
  for (const std::string& name : c.names) expected.push_back(InPage(c.textPage, name));
  EXPECT_EQ(read, expected);

  // Stored back as read: the records are unchanged byte for byte.
  const std::string before = Records(path);
  set.First();
  set.Edit();
  set.Fields()[0].SetAsString(set.Fields()[0].AsString());
  set.Post();
  EXPECT_EQ(Records(path), before);

  // Edited: the new name is in the table's page, the other records as they were.
  set.Next();
  set.Edit();
  set.Fields()[0].SetAsString(InPage(c.textPage, c.edited));
  set.Post();
  set.Close();
  DbfFile table(path, kShared);
  ASSERT_TRUE(table.Activate());
  ASSERT_TRUE(table.GoToRecord(2));
  std::string stored = InPage(c.tablePage, c.edited);
  stored.resize(20, ' ');
  EXPECT_EQ(table.GetFieldText(1), stored);
  ASSERT_TRUE(table.GoToRecord(1));
  EXPECT_EQ(table.GetFieldText(1).substr(0, InPage(c.tablePage, c.names[0]).size()),
            InPage(c.tablePage, c.names[0]));
  EXPECT_EQ(Records(path).substr(0, 21), before.substr(0, 21));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DataSetCodePages,
    testing::Values(
        PageCase{"Cyrillic866", 0x65, 866, 1251, {"Петров Иван", "Щукина"}, "Ёлкина Юлия"},
        PageCase{"CentralEuropean852", 0x64, 852, 1250, {"Łódź Żółć", "Příliš"}, "Žluťoučký kůň"},
        PageCase{"Mazovia", 0x69, 620, 1250, {"Łódź", "Źdźbło"}, "Gęślą Ćma"},
        PageCase{"Windows1251", 0xC9, 1251, 1251, {"Петров", "Щукина"}, "Ёлкина"},
        PageCase{"Windows1250", 0xC8, 1250, 1250, {"Łódź", "Příliš"}, "Őrség"},
        PageCase{"Dos437", 0x01, 437, 1252, {"Müller", "Café"}, "Grüße"}),
    [](const testing::TestParamInfo<PageCase>& info) { return info.param.label; });

// A .cpg beside the table decides over byte 29; with TranslateASCII off the
// text is the table's bytes, in the table's page; an unknown language driver
// is told once and the table read as code page 437.
TEST(DataSetCodePage, DeclarationsAndTheirNotices) {
  TempFolder folder;
  MakeTable(folder, "a.dbf", 0x65, 1251, {"Щука"});
  WriteWholeFile(folder.Path("a.cpg"), "1251\n");
  TVestrelDataSet set;
  set.SetDatabaseName(folder.path());
  set.SetTableName("a.dbf");
  set.Open();
  EXPECT_EQ(set.TableCodePage(), 1251);
  EXPECT_NE(set.CodePageNotice().find("disagree"), std::string::npos) << set.CodePageNotice();
  EXPECT_EQ(set.Fields()[0].AsString(), InPage(1251, "Щука"));
  set.Close();

  MakeTable(folder, "b.dbf", 0x65, 866, {"Щука"});
  set.SetTableName("b.dbf");
  set.SetTranslateASCII(false);
  set.Open();
  EXPECT_EQ(set.TextCodePage(), 866);
  EXPECT_EQ(set.Fields()[0].AsString(), InPage(866, "Щука"));
  set.Close();

  // Undeclared: Windows-1252 beside code page 437, as always.
  MakeTable(folder, "c.dbf", 0x00, 437, {"Müller"});
  set.SetTableName("c.dbf");
  set.Open();
  EXPECT_EQ(set.TableCodePage(), 437);
  EXPECT_EQ(set.TextCodePage(), 1252);
  set.Close();
  set.SetTranslateASCII(true);
  set.Open();
  EXPECT_EQ(set.Fields()[0].AsString(), "M\xFCller");
  EXPECT_EQ(set.TextCodePage(), 1252);
  set.Close();

  // A UTF-8 table (byte 29 0xF0, as python3-dbf writes it) is program text
  // already: its bytes pass untranslated, and TextCodePage says UTF-8.
  {
    const std::string path = folder.Path("u.dbf");
    {
      DbfCreator creator(path);
      creator.languageDriver = 0xF0;
      creator.AddField("NAME", 'C', 20, 0);
    }
    DbfFile table(path, kShared);
    ASSERT_TRUE(table.Activate());
    table.BlankRecord();
    ASSERT_TRUE(table.PutFieldText(1, "Łódź Щука"));
    ASSERT_TRUE(table.AppendRecord());
  }
  set.SetTableName("u.dbf");
  set.Open();
  EXPECT_EQ(set.TableCodePage(), platform::kCodePageUtf8);
  EXPECT_EQ(set.TextCodePage(), platform::kCodePageUtf8);
  EXPECT_EQ(set.Fields()[0].AsString(), "Łódź Щука");
  set.Close();

  MakeTable(folder, "d.dbf", 0x7F, 437, {"Müller"});
  const std::string before = ReadWholeFile(folder.Path("d.dbf"));
  set.SetTableName("d.dbf");
  set.Open();
  EXPECT_EQ(set.TableCodePage(), 437);
  EXPECT_NE(set.CodePageNotice().find("language driver 0x7F is not known"), std::string::npos);
  EXPECT_EQ(set.Fields()[0].AsString(), "M\xFCller");
  set.Close();
  EXPECT_EQ(ReadWholeFile(folder.Path("d.dbf")), before);
}

// Binary blob fields (B, G) hold bytes, not text: with TranslateASCII on in a
// code page 437 table they are written and read back byte for byte, while a
// memo field's text is translated.
TEST(DataSetCodePage, BinaryBlobsPassUntranslatedAndMemosTranslate) {
  const std::string png("\x89\x50\x4E\x47\x81\xE4\x9B\x00\xFF\x80", 10);
  struct {
    char type;
    std::string written;
    std::string stored;  // in the memo file
  } cases[] = {
      {'B', png, png},
      {'G', png, png},
      {'M', "\xFC\xE9", "\x81\x82"},  // Windows-1252 u and e with accents, in page 437
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.type));
    TempFolder folder;
    const std::string path = folder.Path("blobs.dbf");
    {
      DbfCreator creator(path, DbfKind::DBaseIV);
      creator.AddField("NAME", 'C', 10, 0);
      creator.AddField("DATA", c.type, 10, 0);
    }
    {
      DbfFile table(path, kShared);
      ASSERT_TRUE(table.Activate());
      table.BlankRecord();
      ASSERT_TRUE(table.AppendRecord());
    }
    TVestrelDataSet set;
    set.SetDatabaseName(folder.path());
    set.SetTableName("blobs.dbf");
    set.Open();
    ASSERT_TRUE(set.TranslateASCII());
    dataset::TField& data = set.FieldByName("DATA");
    set.Edit();
    set.CreateBlobStream(data, dataset::TBlobStreamMode::bmWrite)
        ->Write(c.written.data(), static_cast<int32_t>(c.written.size()));
    set.Post();

    auto stream = set.CreateBlobStream(data, dataset::TBlobStreamMode::bmRead);
    std::string read(64, '\0');
    read.resize(static_cast<size_t>(stream->Read(read.data(), 64)));
    EXPECT_EQ(read, c.written);
    set.Close();

    DbfFile table(path, kShared);
    ASSERT_TRUE(table.Activate());
    ASSERT_TRUE(table.GoToRecord(1));
    std::string stored(64, '\0');
    int32_t size = 64;
    table.ReadMemoData(2, stored.data(), &size);
    stored.resize(static_cast<size_t>(std::max(size, 0)));
    EXPECT_EQ(stored, c.stored);
  }
}

}  // namespace
}  // namespace vestrel
