#include "engine/services/char_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vestrel {
namespace {

TEST(CompareText, ResultsAndPositions) {
  struct Case {
    const char* s1;
    const char* s2;
    const uint8_t* table;
    int result;
    int32_t position;
  } cases[] = {
      {"name", "NAME", CaseTable, 0, 5},
      {"name", "NAME", nullptr, 1, 1},  // small n is above capital N
      {nullptr, "a", nullptr, -1, 0},
      {"a", nullptr, CaseTable, 1, 0},
      {nullptr, nullptr, nullptr, 0, 0},
      {"", "", nullptr, 0, 1},
      {"abc", "abd", nullptr, -1, 3},
      {"ab", "abc", nullptr, -1, 3},
      {"abc", "ab", CaseTable, 1, 3},
      {"\x80", "\x7f", nullptr, 1, 1},  // bytes are unsigned
      // Code page 437: u-umlaut 0x81 -> 0x9A, e-acute 0x82 -> plain E.
      {"m\x81ller", "M\x9aLLER", CaseTable, 0, 7},
      {"caf\x82", "CAFE", CaseTable, 0, 5},
      {"caf\x82", "CAF\x90", CaseTable, -1, 4},  // not to E-acute 0x90
      {"m\x81ller", "M\x9aLLER", nullptr, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s1 ? c.s1 : "(none)") + " / " + (c.s2 ? c.s2 : "(none)"));
    int32_t position = -99;
    EXPECT_EQ(CompareText(c.s1, c.s2, c.table, &position), c.result);
    EXPECT_EQ(position, c.position);
  }
}

TEST(CompareKeys, ResultsAndPositions) {
  struct Case {
    std::string a, b;
    const uint8_t* table;
    char pad;
    int result;
    int32_t position;
  } cases[] = {
      {"AB", "AB", nullptr, ' ', 0, 3},
      {"", "", nullptr, ' ', 0, 2},
      {"AB", "AB  ", nullptr, ' ', -1, 5},  // agree when padded: -1 either way
      {"AB  ", "AB", nullptr, ' ', -1, 5},
      {"AB", "AC", nullptr, ' ', -1, 2},
      {"AC", "AB", nullptr, ' ', 1, 2},
      {"ABC", "AB", nullptr, ' ', 1, 3},      // A's own byte above B's pad
      {"AB", "AB!", nullptr, ' ', -1, 3},     // pad below B's byte
      {"AB", "AB\x10", nullptr, ' ', -1, 3},  // pad of A above B's byte: still -1
      {"AB\x10", "AB", nullptr, ' ', -1, 3},
      {"AB", std::string("AB\0", 3), nullptr, '\0', -1, 4},
      {"\x80", "\x7f", nullptr, ' ', 1, 1},
      {"ab", "AB", CaseTable, ' ', 0, 3},
      {"ab", "AB", nullptr, ' ', 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    int32_t position = -99;
    EXPECT_EQ(CompareKeys(c.a.data(), static_cast<int32_t>(c.a.size()), c.b.data(),
                          static_cast<int32_t>(c.b.size()), c.table, c.pad, &position),
              c.result);
    EXPECT_EQ(position, c.position);
  }
}

TEST(CodePageConversion, AnsiToOemAndBackInPlace) {
  char text[] = "caf\xe9 M\xfcller";  // Windows-1252
  CharToOem(text, text);
  EXPECT_STREQ(text, "caf\x82 M\x81ller");  // code page 437
  OemToChar(text, text);
  EXPECT_STREQ(text, "caf\xe9 M\xfcller");
  EXPECT_EQ(CharToOem(std::string("\xe9\0\xfc", 3)), std::string("\x82\0\x81", 3));
  EXPECT_EQ(OemToChar(std::string("\x82\0\x81", 3)), std::string("\xe9\0\xfc", 3));
}

}  // namespace
}  // namespace vestrel
