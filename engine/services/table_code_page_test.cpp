#include "engine/services/table_code_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/code_pages.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using platform::testing::TempFolder;
using platform::testing::WriteWholeFile;

TEST(TableCodePage, LanguageDriverIds) {
  struct Case {
    uint8_t id;
    int page;
  } cases[] = {
      {0x00, 0},
      {0x01, 437},
      {0x02, 850},
      {0x03, 1252},
      {0x57, 1252},
      {0x64, 852},
      {0x1F, 852},
      {0x6B, 857},
      {0x24, 860},
      {0x67, 861},
      {0x1C, 863},
      {0x6C, 863},
      {0x66, 865},
      {0x08, 865},
      {0x26, 866},
      {0x65, 866},
      {0x6A, 737},
      {0x86, 737},
      {0x69, 620},
      {0x7C, 874},
      {0xC8, 1250},
      {0xC9, 1251},
      {0xCB, 1253},
      {0xCA, 1254},
      {0x7D, 1255},
      {0x7E, 1256},
      {0xCC, 1257},
      {0xF0, 65001},
      // Known ids of pages this program cannot read, and ids nobody uses.
      {0x13, 0},
      {0x4D, 0},
      {0x04, 0},
      {0x68, 0},
      {0x7F, 0},
      {0xFF, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageDriverPage(c.id), c.page) << std::hex << int{c.id};
  }
  // Every 8-bit page but the ISO ones has an id to write, and it reads back as that page.
  int count = 0;
  const int* pages = platform::SupportedCodePages(&count);
  for (int i = 0; i < count; ++i) {
    const int page = pages[i];
    const uint8_t id = LanguageDriverOf(page);
    if (page > 28000) {
      EXPECT_EQ(id, 0) << page;
    } else {
      ASSERT_NE(id, 0) << page;
      EXPECT_EQ(LanguageDriverPage(id), page) << page;
    }
  }
  EXPECT_EQ(LanguageDriverOf(437), 0x01);
  EXPECT_EQ(LanguageDriverOf(1251), 0xC9);
  EXPECT_EQ(LanguageDriverOf(932), 0);
}

TEST(TableCodePage, CpgTexts) {
  struct Case {
    const char* text;
    int page;
  } cases[] = {
      {"850", 850},
      {"CP1252", 1252},
      {"cp1251", 1251},
      {"UTF-8", 65001},
      {"utf8", 65001},
      {"ISO-8859-1", 28591},
      {"ISO 8859-15", 28605},
      {"iso_8859_2", 28592},
      {"Latin1", 28591},
      {"Windows-1250", 1250},
      {"ANSI 1251", 1251},
      {"OEM 866", 866},
      {"IBM852", 852},
      {"LDID/201", 1251},
      {"  866  ", 866},
      {"Big5", 0},
      {"936", 0},
      {"", 0},
      {"CP", 0},
      {"ISO-8859-99", 0},
      {"LDID/999", 0},
      {"12345678901", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CpgTextPage(c.text), c.page) << c.text;
}

TEST(TableCodePage, TheCpgDecidesAndEveryOddDeclarationIsToldOnce) {
  struct Case {
    uint8_t id;
    bool cpg;
    const char* cpgText;
    int page;
    CodePageSource source;
    const char* notice;  // a part of it; nullptr: none
  } cases[] = {
      {0x00, false, "", 437, CodePageSource::kNone, nullptr},
      {0x01, false, "", 437, CodePageSource::kLanguageDriver, nullptr},
      {0xC9, false, "", 1251, CodePageSource::kLanguageDriver, nullptr},
      {0x00, true, "850", 850, CodePageSource::kCpgFile, nullptr},
      {0x65, true, "866", 866, CodePageSource::kCpgFile, nullptr},
      {0x26, true, "CP866", 866, CodePageSource::kCpgFile, nullptr},
      {0xC9, true, "850", 850, CodePageSource::kCpgFile,
       "byte 29 (0xC9, code page 1251) and its .cpg (code page 850) disagree; read as code page "
       "850 (the .cpg)"},
      {0x7F, false, "", 437, CodePageSource::kNone,
       "T.DBF: language driver 0x7F is not known; read as code page 437"},
      {0x13, false, "", 437, CodePageSource::kNone,
       "language driver 0x13 (code page 932) is a code page this program cannot read"},
      {0x00, true, "Big5", 437, CodePageSource::kNone,
       "its .cpg names no code page this program knows (\"Big5\")"},
      {0x65, true, "", 866, CodePageSource::kLanguageDriver, "names no code page"},
      {0x7F, true, "1250", 1250, CodePageSource::kCpgFile, "0x7F is not known"},
      {0x57, true, "UTF-8", 65001, CodePageSource::kCpgFile, nullptr},
  };
  for (const Case& c : cases) {
    const TableCodePage p = ResolveCodePage(c.id, c.cpg, c.cpgText, "T.DBF");
    SCOPED_TRACE(std::to_string(c.id) + " " + c.cpgText);
    EXPECT_EQ(p.page, c.page);
    EXPECT_EQ(p.source, c.source);
    EXPECT_EQ(p.languageDriver, c.id);
    if (c.notice) {
      EXPECT_NE(p.notice.find(c.notice), std::string::npos) << p.notice;
      EXPECT_EQ(p.notice.rfind("T.DBF: ", 0), 0u) << p.notice;
    } else {
      EXPECT_EQ(p.notice, "");
    }
  }
}

TEST(TableCodePage, TheCpgBesideTheTableIsFoundWithoutRegardToCase) {
  TempFolder dir;
  EXPECT_EQ(CpgFileName(dir.Path("a.dbf")), dir.Path("a.cpg"));
  EXPECT_EQ(CpgFileName(dir.Path("A.DBF")), dir.Path("A.CPG"));
  EXPECT_EQ(CpgFileName(dir.Path("noext")), dir.Path("noext.cpg"));

  // None beside the table: nothing declared.
  TableCodePage p = ReadTableCodePage(dir.Path("parcels.dbf"), 0);
  EXPECT_EQ(p.source, CodePageSource::kNone);
  EXPECT_EQ(p.cpgPath, "");

  // GIS programs write the page name alone, some with a byte-order mark or
  // a line end; the name is found in either case.
  WriteWholeFile(dir.Path("PARCELS.CPG"),
                 "\xEF\xBB\xBF"
                 "CP850\r\n");
  p = ReadTableCodePage(dir.Path("parcels.dbf"), 0x01);
  EXPECT_EQ(p.page, 850);
  EXPECT_EQ(p.source, CodePageSource::kCpgFile);
  EXPECT_EQ(p.cpgText, "CP850");
  EXPECT_EQ(p.cpgPath, dir.Path("PARCELS.CPG"));
  EXPECT_NE(p.notice.find("disagree"), std::string::npos);

  WriteWholeFile(dir.Path("PARCELS.CPG"), "");
  p = ReadTableCodePage(dir.Path("parcels.dbf"), 0xC9);
  EXPECT_EQ(p.page, 1251);
  EXPECT_EQ(p.source, CodePageSource::kLanguageDriver);
  EXPECT_NE(p.notice.find("names no code page"), std::string::npos);

  // A .cpg that cannot be read is passed over, and said.
  std::filesystem::remove(dir.Path("PARCELS.CPG"));
  std::filesystem::create_directory(dir.Path("parcels.cpg"));
  p = ReadTableCodePage(dir.Path("parcels.dbf"), 0xC9);
  EXPECT_EQ(p.page, 1251);
  EXPECT_EQ(p.source, CodePageSource::kLanguageDriver);
  EXPECT_EQ(p.notice, dir.Path("parcels.dbf") + ": its .cpg " + dir.Path("parcels.cpg") +
                          " cannot be read (error 5); read as code page 1251");
  p = ReadTableCodePage(dir.Path("parcels.dbf"), 0x7F);
  EXPECT_NE(p.notice.find("cannot be read (error 5); language driver 0x7F is not known; read as "
                          "code page 437"),
            std::string::npos)
      << p.notice;
}

}  // namespace
}  // namespace vestrel
