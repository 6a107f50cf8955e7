#include "engine/services/text_routines.h"

#include <gtest/gtest.h>

namespace vestrel {
namespace {

TEST(TrueLetters, OnlyTheSixLettersReadAsTrue) {
  for (char c : std::string_view("TtYyJj")) EXPECT_TRUE(IsTrueLetter(c)) << c;
  for (char c : std::string_view("FfNn0 ?.\xd9", 9)) EXPECT_FALSE(IsTrueLetter(c)) << c;
  EXPECT_FALSE(IsTrueLetter('\0'));
}

TEST(TrimSetUpper, TrimsTheSetAtBothEndsAndUpperCasesAnsi) {
  const std::string_view nameSet = " \"";
  struct Case {
    std::string_view text, set;
    std::string expected;
  } cases[] = {
      {" \"catalog.dbf\"  ", nameSet, "CATALOG.DBF"},
      {" \" \"\"  ", nameSet, ""},
      {"", nameSet, ""},
      {"\"my file\".dbf", nameSet, "MY FILE\".DBF"},  // inner set characters stay
      {"x", nameSet, "X"},
      {"  caf\xe9 ", " ", "CAF\xc9"},  // Windows-1252 e-acute -> E-acute
      {"\"abc\"", "", "\"ABC\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimSetUpper(c.text, c.set), c.expected) << c.text;
  }
}

TEST(TrimLeftRight, RemoveBlanksOnlyAtTheirEnd) {
  struct Case {
    std::string_view text;
    std::string left, right;
  } cases[] = {
      {"  ab c  ", "ab c  ", "  ab c"},
      {"    ", "", ""},
      {"", "", ""},
      {"\tab\t", "\tab\t", "\tab\t"},  // only blanks are trimmed
      {"x", "x", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimLeft(c.text), c.left) << '"' << c.text << '"';
    EXPECT_EQ(TrimRight(c.text), c.right) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace vestrel
