#include "engine/dbf/dbf_numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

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

// `value` with `decimals` digits, rounded by hand from its exact decimal
// expansion (every extended value of these magnitudes has one of fewer than
// 200 digits after the point): up when the next digit is 5 or more, which
// takes exact halves away from zero.
std::string RoundedByHand(long double value, int decimals) {
  char buffer[6000];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                              std::chars_format::fixed, 200);
  std::string exact(buffer, result.ptr);
  const size_t point = exact.find('.');
  std::string digits = exact.substr(0, point) + exact.substr(point + 1, decimals);
  if (exact[point + 1 + decimals] >= '5') {
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i - 1];
    }
  }
  std::string text = digits.substr(0, digits.size() - decimals);
  if (decimals > 0) text += "." + digits.substr(digits.size() - decimals);
  if (value < 0 && digits.find_first_not_of('0') != std::string::npos) text.insert(0, "-");
  return text;
}

// Random values of every significand over a wide span of magnitudes, and
// exact halves (an odd integer over 2^(decimals + 1)), against the rounding
// by hand.
TEST(DbfNumbersTest, FormattingMatchesTheExactDecimalRoundedByHand) {
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 40000; ++i) {
    const int decimals = static_cast<int>(random() % 19);
    long double value;
    if (i % 4 == 0) {
      const uint64_t odd = (random() >> (24 + random() % 36)) | 1;
      value = std::ldexp(static_cast<long double>(odd), -(decimals + 1));
    } else {
      const uint64_t m = random() | (uint64_t{1} << 63);
      value = std::ldexp(static_cast<long double>(m), static_cast<int>(random() % 220) - 180);
    }
    if (random() % 2) value = -value;
    ASSERT_EQ(FormatDbfNumber(value, decimals), RoundedByHand(value, decimals))
        << std::to_string(static_cast<double>(value)) << " with " << decimals << " decimals";
  }
  // Beyond the exact powers of ten (more than 27 decimals) and past 2^128.
  EXPECT_EQ(FormatDbfNumber(0.5L, 30), "0.500000000000000000000000000000");
  EXPECT_EQ(FormatDbfNumber(std::ldexp(1.0L, 130), 0), RoundedByHand(std::ldexp(1.0L, 130), 0));
  EXPECT_EQ(FormatDbfNumber(1e30L, 10), RoundedByHand(1e30L, 10));
}

// Plain decimals of up to 19 significant digits and more, with leading and
// trailing zeros, read as the C library reads them (correctly rounded).
TEST(DbfNumbersTest, ReadingMatchesTheCorrectlyRoundedValue) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 40000; ++i) {
    std::string text(random() % 3, '0');
    const int length = 1 + static_cast<int>(random() % 24);
    for (int d = 0; d < length; ++d) text += static_cast<char>('0' + random() % 10);
    if (random() % 4 != 0) text.insert(random() % (text.size() + 1), ".");
    if (text == ".") continue;
    if (random() % 2) text.insert(0, "-");
    long double value = 0;
    ASSERT_TRUE(ParseDbfNumber(text, &value)) << text;
    EXPECT_EQ(value, std::strtold(text.c_str(), nullptr)) << text;
  }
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
