#include "settings/ansi_text.h"

#include <gtest/gtest.h>

namespace wareloom {
namespace {

TEST(AnsiText, RoundTripsEveryByte) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(ToAnsi(FromAnsi(all)), all);
}

TEST(AnsiText, MapsTheCharactersWhereWindows1252DiffersFromLatin1) {
  // 0x80 euro, 0x93/0x94 curly quotes, 0xE9 e acute.
  EXPECT_EQ(FromAnsi("\x80 \x93x\x94 caf\xE9"), QString::fromUtf8("€ “x” café"));
  EXPECT_EQ(ToAnsi(QString::fromUtf8("€ “x” café")), "\x80 \x93x\x94 caf\xE9");
}

TEST(AnsiText, UnmappableCharactersBecomeQuestionMarks) {
  // Cyrillic, a CJK character and one outside the Basic Multilingual Plane
  // (a surrogate pair in QString) each give one '?'.
  EXPECT_EQ(ToAnsi(QString::fromUtf8("a\xD0\x96"
                                     "b\xE4\xB8\xAD"
                                     "c\xF0\x9F\x98\x80"
                                     "d")),
            "a?b?c?d");
}

}  // namespace
}  // namespace wareloom
