#include "engine/dbf/dbf_numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace vestrel {
namespace {

TEST(DbfNumbersTest, ParsesTheDecimalGrammar) {
  struct Case {
    const char* text;
    bool valid;
    long double value;
  } cases[] = {
      {"12.50", true, 12.5L}, {"   12.50", true, 12.5L},
      {"-1.5", true, -1.5L},  {"+7", true, 7},
      {"1.", true, 1},        {".5", true, 0.5L},
      {"-.25", true, -0.25L}, {"1.5e3", true, 1500},
      {"2E-2", true, 0.02L},  {"1e+2", true, 100},
      {"0", true, 0},         {"12,50", false, 0},
      {"  12,50", false, 0},  {"", false, 0},
      {"   ", false, 0},      {".", false, 0},
      {"-", false, 0},        {"- 5", false, 0},
      {"1 2", false, 0},      {"12 ", false, 0},
      {"1e", false, 0},       {"1e+", false, 0},
      {"e5", false, 0},       {"*****", false, 0},
      {"0x10", false, 0},     {"inf", false, 0},
      {"nan", false, 0},      {"1.2.3", false, 0},
      {"--1", false, 0},      {"1-", false, 0},
  };
  for (const Case& c : cases) {
    long double value = 99;
    EXPECT_EQ(ParseDbfNumber(c.text, &value), c.valid) << c.text;
    EXPECT_EQ(value, c.valid ? c.value : 99) << c.text;
  }
}

// A number too large for any value is unreadable like any other text that
// is no number: read as infinity, it could be neither shown nor written back
// ("inf" fits no numeric field). One too small to tell from zero is zero.
TEST(DbfNumbersTest, TooLargeMagnitudesAreInvalidAndTooSmallOnesZero) {
  for (const char* text : {"1e999999", "-1e99999", "1e5000", " 99e4931"}) {
    long double value = 7;
    EXPECT_FALSE(ParseDbfNumber(text, &value)) << text;
    EXPECT_EQ(value, 7) << text;
  }
  long double value = 7;
  ASSERT_TRUE(ParseDbfNumber("1e-99999", &value));
  EXPECT_EQ(value, 0);
  ASSERT_TRUE(ParseDbfNumber("1e300", &value));
  EXPECT_EQ(value, 1e300L);
}

TEST(DbfNumbersTest, FormatsFixedNotationRoundedWithTiesAwayFromZero) {
  struct Case {
    long double value;
    int decimals;
    const char* text;
  } cases[] = {
      {3.14159L, 2, "3.14"},
      {-1.5L, 2, "-1.50"},
      {12.6L, 0, "13"},
      {0, 2, "0.00"},
      {0, 0, "0"},
      {2.5L, 0, "3"},
      {-2.5L, 0, "-3"},
      {3.5L, 0, "4"},
      {0.125L, 2, "0.13"},
      {-0.125L, 2, "-0.13"},
      {9.5L, 0, "10"},
      {99.5L, 0, "100"},
      {0.25L, 1, "0.3"},
      {0.5L, 0, "1"},
      {-0.001L, 2, "0.00"},
      {-0.0L, 1, "0.0"},
      {1e20L, 0, "100000000000000000000"},
      {12345678.5L, 2, "12345678.50"},
      // Not halfway in binary: the nearest value below the tie.
      {2.675L, 2, "2.67"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDbfNumber(c.value, c.decimals), c.text) << static_cast<double>(c.value);
  }
  EXPECT_EQ(FormatDbfNumber(HUGE_VALL, 2), "inf");
  EXPECT_EQ(FormatDbfNumber(-HUGE_VALL, 2), "-inf");
  EXPECT_EQ(FormatDbfNumber(NAN, 2), "nan");
}

TEST(DbfNumbersTest, ALocaleWithADecimalCommaChangesNothing) {
  // Any installed locale with a decimal comma will do; without one the test
  // still checks the C locale.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = previous ? previous : "C";
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C"}) {
    if (std::setlocale(LC_NUMERIC, name)) break;
  }
  long double value = 0;
  EXPECT_TRUE(ParseDbfNumber("12.75", &value));
  EXPECT_EQ(value, 12.75L);
  EXPECT_FALSE(ParseDbfNumber("12,75", &value));
  EXPECT_EQ(FormatDbfNumber(12.75L, 2), "12.75");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace vestrel
