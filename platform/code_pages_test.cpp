#include "platform/code_pages.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(CodePages, UpperCase437ChangesExactlyTheListedBytes) {
  uint8_t expected[256];
  for (int i = 0; i < 256; ++i) expected[i] = static_cast<uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) expected[c] = static_cast<uint8_t>(c - 32);
  const uint8_t pairs[][2] = {
      {0x81, 0x9A}, {0x82, 0x45}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41},
      {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45},
      {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F},
      {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59},
      {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5},
  };
  for (const auto& p : pairs) expected[p[0]] = p[1];
  int changed = 0;
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(kUpperCase437[i], expected[i]) << "byte 0x" << std::hex << i;
    changed += kUpperCase437[i] != i;
  }
  EXPECT_EQ(changed, 51);
}

TEST(CodePages, AnsiUpperFollowsWindows1252) {
  struct Case {
    uint8_t in, out;
  } cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'1', '1'},   {0xE0, 0xC0}, {0xE9, 0xC9},
      {0xFE, 0xDE}, {0xF7, 0xF7}, {0xDF, 0xDF}, {0xB5, 0xB5}, {0x9A, 0x8A}, {0x9C, 0x8C},
      {0x9E, 0x8E}, {0xFF, 0x9F}, {0xC0, 0xC0}, {0x8A, 0x8A}, {0xAA, 0xAA}, {0xBA, 0xBA},
  };
  for (const Case& c : cases) {
    char byte = static_cast<char>(c.in);
    AnsiUpperBuffer(&byte, 1);
    EXPECT_EQ(static_cast<uint8_t>(byte), c.out) << "byte 0x" << std::hex << int{c.in};
  }
  // The whole length, embedded NULs included.
  EXPECT_EQ(AnsiUpper(std::string("caf\xE9\0x/y.dbf", 12)), std::string("CAF\xC9\0X/Y.DBF", 12));
}

TEST(CodePages, OemAndAnsiTranslateExactlyOrToTheBestFit) {
  struct Case {
    uint8_t oem, ansi;
  } oemToAnsi[] = {
      {'A', 'A'},   {0x00, 0x00}, {0x1F, 0x1F}, {0x7F, 0x7F}, {0x81, 0xFC},  // u-umlaut
      {0x82, 0xE9},                                                          // e-acute
      {0x9F, 0x83},                                                          // f-hook
      {0xE1, 0xDF},                                                          // sharp s
      {0xFF, 0xA0},                                                          // no-break space
      {0xC4, '?'},  // box drawing: nothing fits
      {0xE0, '?'},  // alpha
      {0xFC, 'n'},  // superscript n: the plain letter
  };
  for (const Case& c : oemToAnsi) {
    EXPECT_EQ(OemToAnsi(c.oem), c.ansi) << "OEM 0x" << std::hex << int{c.oem};
  }
  Case ansiToOem[] = {
      {'A', 'A'},   {0x0A, 0x0A}, {0x7F, 0x7F}, {0x81, 0xFC},
      {0x82, 0xE9}, {0x98, 0xFF}, {'A', 0xC0},  // A-grave: 437 has no capital A-grave
      {'S', 0x8A},                              // S-caron
      {'y', 0xFD},                              // y-acute
      {'?', 0xD8},                              // O-stroke: no plain letter in its decomposition
      {'?', 0x80},                              // euro sign
      {'?', 0x8D},                              // undefined in Windows-1252
  };
  for (const Case& c : ansiToOem) {
    EXPECT_EQ(AnsiToOem(c.ansi), c.oem) << "ANSI 0x" << std::hex << int{c.ansi};
  }
}

TEST(CodePages, EveryCharacterOfBothCodePagesRoundTrips) {
  // 182 characters exist in both code pages (ASCII, the controls and 54
  // others): they go there and back unchanged; every other byte is either
  // '?' or a best fit that does not come back.
  int roundTrips = 0;
  for (int b = 0; b < 256; ++b) {
    uint8_t oem = static_cast<uint8_t>(b);
    if (AnsiToOem(OemToAnsi(oem)) == oem) {
      ++roundTrips;
      EXPECT_EQ(OemToAnsi(AnsiToOem(OemToAnsi(oem))), OemToAnsi(oem));
    } else {
      EXPECT_TRUE(OemToAnsi(oem) == '?' || OemToAnsi(oem) < 0x80) << std::hex << b;
    }
  }
  EXPECT_EQ(roundTrips, 182);
}

TEST(CodePages, BufferTranslationStopsAtTheNulAndWorksInPlace) {
  char text[] = "M\x81ller \xC4\0\x81";
  OemToAnsiBuffer(text, text);
  EXPECT_STREQ(text, "M\xFCller ?");
  EXPECT_EQ(text[9], '\x81');  // past the NUL: untouched
  char oem[16];
  AnsiToOemBuffer("Caf\xE9", oem);
  EXPECT_STREQ(oem, "Caf\x82");
}

TEST(CodePages, Windows1252AndUnicode) {
  struct Case {
    uint8_t byte;
    char32_t unicode;
  } cases[] = {
      {'A', U'A'},       {0x80, U'\u20AC'}, {0x81, 0x81},      {0x8D, 0x8D},      {0x8F, 0x8F},
      {0x90, 0x90},      {0x9D, 0x9D},      {0x8A, U'\u0160'}, {0x9F, U'\u0178'}, {0x99, U'\u2122'},
      {0xA0, U'\u00A0'}, {0xE9, U'\u00E9'}, {0xFF, U'\u00FF'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp1252ToUnicode(c.byte), c.unicode) << std::hex << int{c.byte};
    EXPECT_EQ(UnicodeToCp1252(c.unicode), c.byte) << std::hex << int{c.byte};
  }
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(UnicodeToCp1252(Cp1252ToUnicode(static_cast<uint8_t>(b))), b) << std::hex << b;
  }
  for (char32_t c : {char32_t{0x80}, char32_t{0x9A}, U'\u0100', U'\u2500', U'\U0001F600'}) {
    EXPECT_EQ(UnicodeToCp1252(c), -1) << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(TablePages, EveryByteOfEveryPageReadsAsOneCharacterAndWritesBackAsItself) {
  int count = 0;
  const int* pages = SupportedCodePages(&count);
  ASSERT_EQ(count, 27);
  for (int i = 0; i < count; ++i) {
    const int page = pages[i];
    EXPECT_TRUE(IsSupportedCodePage(page)) << page;
    EXPECT_STRNE(CodePageTitle(page), "") << page;
    if (page == kCodePageUtf8) continue;
    for (int b = 0; b < 256; ++b) {
      const char32_t c = CodePageChar(page, static_cast<uint8_t>(b));
      EXPECT_EQ(CodePageByte(page, c), b) << "page " << page << " byte 0x" << std::hex << b;
      if (b < 0x80) {
        EXPECT_EQ(c, static_cast<char32_t>(b)) << page;
      }
    }
  }
  EXPECT_FALSE(IsSupportedCodePage(932));
  EXPECT_FALSE(IsByteCodePage(kCodePageUtf8));
  EXPECT_EQ(CodePageChar(932, 0x41), U'\uFFFD');
  EXPECT_EQ(CodePageByte(932, U'A'), -1);
}

TEST(TablePages, LettersOfEachPageAreTheOnesItsUsersWrite) {
  struct Case {
    int page;
    uint8_t byte;
    char32_t c;
  } cases[] = {
      {437, 0x81, U'\u00FC'},
      {850, 0xD0, U'\u00F0'},
      {852, 0xA5, U'\u0105'},
      {852, 0xD8, U'\u011B'},
      {857, 0x98, U'\u0130'},
      {860, 0x84, U'\u00E3'},
      {861, 0x8C, U'\u00F0'},
      {863, 0x84, U'\u00C2'},
      {865, 0x9B, U'\u00F8'},
      {866, 0x80, U'\u0410'},
      {866, 0xEF, U'\u044F'},
      {866, 0xC4, U'\u2500'},
      {737, 0x80, U'\u0391'},
      {874, 0xA1, U'\u0E01'},
      {1250, 0xB9, U'\u0105'},
      {1251, 0xC0, U'\u0410'},
      {1252, 0x80, U'\u20AC'},
      {1253, 0xC1, U'\u0391'},
      {1254, 0xDD, U'\u0130'},
      {1255, 0xE0, U'\u05D0'},
      {1256, 0xC7, U'\u0627'},
      {1257, 0xC0, U'\u0104'},
      {28591, 0x80, 0x80},
      {28605, 0xA4, U'\u20AC'},
      // Mazovia: code page 437 with the Polish letters.
      {620, 0x86, U'\u0105'},
      {620, 0x92, U'\u0142'},
      {620, 0x98, U'\u015A'},
      {620, 0x9E, U'\u015B'},
      {620, 0xA2, U'\u00F3'},
      {620, 0xA7, U'\u017C'},
      {620, 0xD7, U'\u256B'},
      {620, 0x88, U'\u00EA'},
      // Undefined bytes stay themselves.
      {1253, 0xAA, 0xF7AA},
      {1252, 0x81, 0x81},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodePageChar(c.page, c.byte), c.c)
        << "page " << c.page << " byte 0x" << std::hex << int{c.byte};
  }
}

TEST(TablePages, LettersGoToTheWindowsPageOfTheirScriptAndBackByteForByte) {
  struct Case {
    int page;
    int ansi;
    const char* letters;  // UTF-8
  } cases[] = {
      {866, 1251, "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюяЄєЇїЎў"},
      {852, 1250, "ĄąĆćĘęŁłŃńÓóŚśŹźŻżČčĎďĚěŇňŘřŠšŤťŮůŽžÁáÉéÍíÚúÝýŐőŰűĂăŞşŢţ"},
      {620, 1250, "ĄąĆćĘęŁłŃńÓóŚśŹźŻż"},
      {737, 1253, "ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩαβγδεζηθικλμνξοπρσςτυφχψω"},
      {857, 1254, "ĞğİıŞşÇçÖöÜü"},
      {850, 1252, "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞßàáâãäåæçèéêëìíîïðñòóôõöøùúûüýþÿ"},
      {437, 1252, "ÄÅÇÉÑÖÜßàáâäåçèéêëìíîïñòóôöùúûüÿ"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiCodePageOf(c.page), c.ansi);
    // The letters in the table page and in its Windows page, from Unicode.
    std::string table, ansi;
    for (size_t i = 0; c.letters[i];) {
      char32_t u = static_cast<uint8_t>(c.letters[i]);
      int more = u >= 0xE0 ? 2 : u >= 0xC0 ? 1 : 0;
      u &= more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
      for (++i; more > 0; --more, ++i) u = (u << 6) | (static_cast<uint8_t>(c.letters[i]) & 0x3F);
      const int t = CodePageByte(c.page, u), a = CodePageByte(c.ansi, u);
      ASSERT_GE(t, 0) << c.page << " " << std::hex << static_cast<uint32_t>(u);
      ASSERT_GE(a, 0) << c.ansi << " " << std::hex << static_cast<uint32_t>(u);
      table.push_back(static_cast<char>(t));
      ansi.push_back(static_cast<char>(a));
    }
    std::string toAnsi(table.size(), '\0'), back(table.size(), '\0');
    PageToAnsiBuffer(c.page, table.c_str(), toAnsi.data());
    EXPECT_EQ(toAnsi, ansi) << c.page;
    AnsiToPageBuffer(c.page, toAnsi.c_str(), back.data());
    EXPECT_EQ(back, table) << c.page;
  }
}

TEST(TablePages, Page437TranslatesAsTheOemTablesAndWindowsPagesAreCopied) {
  for (int b = 1; b < 256; ++b) {
    const char in[2] = {static_cast<char>(b), 0};
    char out[2];
    PageToAnsiBuffer(437, in, out);
    EXPECT_EQ(static_cast<uint8_t>(out[0]), OemToAnsi(static_cast<uint8_t>(b)));
    AnsiToPageBuffer(437, in, out);
    EXPECT_EQ(static_cast<uint8_t>(out[0]), AnsiToOem(static_cast<uint8_t>(b)));
    for (int page : {1251, 1252, 874, 28592, kCodePageUtf8, 932}) {
      PageToAnsiBuffer(page, in, out);
      EXPECT_EQ(out[0], in[0]) << page;
      AnsiToPageBuffer(page, in, out);
      EXPECT_EQ(out[0], in[0]) << page;
    }
  }
  char text[] = "\x8E\xA0\xAD\xEF\0\x80";  // "Оаня" in 866, then a byte past the NUL
  PageToAnsiBuffer(866, text, text);
  EXPECT_STREQ(text, "\xCE\xE0\xED\xFF");
  EXPECT_EQ(text[5], '\x80');
}

}  // namespace
}  // namespace platform
