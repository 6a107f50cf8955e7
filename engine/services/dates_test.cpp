#include "engine/services/dates.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace vestrel {
namespace {

// Fixes the clock on a day in 2026 and puts the date settings back afterwards.
class DatesTest : public testing::Test {
 protected:
  DatesTest() : savedFormat_(DateFormat), savedCentury_(ShowCentury), savedPivot_(CenturyPivot) {
    SetToday(2026, 5, 14);
  }
  ~DatesTest() override {
    platform::SetClockForTesting(nullptr);
    DateFormat = savedFormat_;
    ShowCentury = savedCentury_;
    CenturyPivot = savedPivot_;
  }
  static void SetToday(int year, int month, int day) {
    platform::SetClockForTesting([=] {
      platform::LocalDateTime now;
      now.year = year, now.month = month, now.day = day;
      now.hour = 13, now.minute = 45, now.second = 7, now.millisecond = 250;
      return now;
    });
  }

 private:
  uint8_t savedFormat_;
  bool savedCentury_;
  int32_t savedPivot_;
};

TEST(Dates, LeapYears) {
  struct Case {
    int32_t year;
    bool leap;
  } cases[] = {{2000, true},  {2400, true},  {2024, true}, {1900, false}, {2026, false},
               {4000, false}, {8000, false}, {0, false},   {4004, true}};
  for (const Case& c : cases) EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
}

TEST(Dates, ValidDates) {
  struct Case {
    int32_t month, day, year;
    bool valid;
  } cases[] = {
      {2, 29, 1900, false},  {2, 29, 2000, true}, {2, 29, 4000, false}, {1, 1, 0, false},
      {2, 28, 0, false},     {3, 1, 0, true},     {0, 1, 2000, false},  {13, 1, 2000, false},
      {1, 0, 2000, false},   {1, 31, 2000, true}, {4, 31, 2000, false}, {11, 30, 2000, true},
      {12, 31, 65535, true}, {2, 28, 2026, true}, {2, 29, 2026, false}, {-1, 1, 2000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidDate(c.month, c.day, c.year), c.valid)
        << c.month << "/" << c.day << "/" << c.year;
  }
}

TEST(Dates, DayNumbersAreJulianDayNumbersWithinTheRange) {
  struct Case {
    int32_t month, day, year, dayNumber;
  } cases[] = {
      {1, 1, 2000, 2451545}, {3, 1, 0, kFirstDayNumber}, {12, 31, 65535, kLastDayNumber},
      {2, 3, 2026, 2461075}, {12, 31, 1999, 2451544},    {2, 28, 4000, 3182088},
      {3, 1, 4000, 3182089},  // one below the Julian Day Number: 4000 is no leap year here
      {2, 28, 0, -1},        {1, 1, 65536, -1},          {1, 1, -5, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayNumber(c.month, c.day, c.year), c.dayNumber)
        << c.month << "/" << c.day << "/" << c.year;
  }
  for (int32_t outside : {kFirstDayNumber - 1, kLastDayNumber + 1, 0, -1}) {
    DateParts parts = SplitDayNumber(outside);
    EXPECT_EQ(parts.month + parts.day + parts.year, 0) << outside;
  }
}

// Day numbers of [first, last] split into valid dates that count back to
// them, and consecutive numbers are consecutive days.
void ExpectConsecutiveDays(int32_t first, int32_t last) {
  DateParts previous = SplitDayNumber(first);
  ASSERT_EQ(DayNumber(previous.month, previous.day, previous.year), first);
  int failures = 0;
  for (int32_t n = first + 1; n <= last && failures < 5; ++n) {
    DateParts p = SplitDayNumber(n);
    bool nextDay =
        (p.year == previous.year && p.month == previous.month && p.day == previous.day + 1) ||
        (p.year == previous.year && p.month == previous.month + 1 && p.day == 1) ||
        (p.year == previous.year + 1 && p.month == 1 && p.day == 1 && previous.month == 12 &&
         previous.day == 31);
    if (!nextDay || !IsValidDate(p.month, p.day, p.year) ||
        DayNumber(p.month, p.day, p.year) != n) {
      ADD_FAILURE() << n << " splits into " << p.month << "/" << p.day << "/" << p.year;
      ++failures;
    }
    previous = p;
  }
}

TEST(Dates, SplitDayNumberInvertsDayNumber) {
  // Day by day over the first 4000-year cycle and past its end, and over the
  // last cycle up to 31 December 65535; in steps elsewhere.
  ExpectConsecutiveDays(kFirstDayNumber, DayNumber(12, 31, 4400));
  ExpectConsecutiveDays(DayNumber(1, 1, 63999), kLastDayNumber);
  DateParts last = SplitDayNumber(kLastDayNumber);
  EXPECT_EQ(last.month, 12);
  EXPECT_EQ(last.day, 31);
  EXPECT_EQ(last.year, 65535);
  for (int32_t n = kFirstDayNumber; n <= kLastDayNumber; n += 997) {
    DateParts p = SplitDayNumber(n);
    ASSERT_EQ(DayNumber(p.month, p.day, p.year), n);
  }
}

TEST(Dates, FileText) {
  struct Out {
    int32_t dayNumber;
    std::string text;
  } written[] = {
      {0, "        "},
      {-1, "        "},
      {2451545, "20000101"},
      {kFirstDayNumber, "00000301"},
      {kLastDayNumber + 1, "00000000"},
      {DayNumber(1, 1, 10000), "00000000"},  // a five-digit year does not fit
      {DayNumber(12, 31, 9999), "99991231"},
  };
  for (const Out& c : written) EXPECT_EQ(DayNumberToFileText(c.dayNumber), c.text) << c.dayNumber;

  struct In {
    std::string text;
    int32_t dayNumber;
  } read[] = {
      {"20000101", 2451545},
      {"2000010199", 2451545},  // characters after the eighth are not looked at
      {"        ", -1},
      {"20000230", -1},
      {"2000010", -1},
      {"", -1},
      {"2000 101", 2451545},  // a leading blank in a part is skipped
      {" 2000101", DayNumber(1, 1, 200)},
      {"200 0101", -1},       // a trailing blank is not
      {"$7D00101", 2451545},  // "$" reads hexadecimal
      {"+2000101", DayNumber(1, 1, 200)},
      {"-0010101", -1},  // a negative year is no year, not the year 65535
      {"2000O101", -1},
      {"2000-1-1", -1},
  };
  for (const In& c : read) EXPECT_EQ(FileTextToDayNumber(c.text), c.dayNumber) << c.text;
}

TEST_F(DatesTest, ClockReads) {
  LocalDate date = CurrentDate();
  EXPECT_EQ(date.year, 2026);
  EXPECT_EQ(date.month, 5);
  EXPECT_EQ(date.day, 14);
  LocalTime time = CurrentTime();
  EXPECT_EQ(time.hour, 13);
  EXPECT_EQ(time.minute, 45);
  EXPECT_EQ(time.second, 7);
  EXPECT_EQ(time.millisecond, 250);
}

TEST_F(DatesTest, CenturyPrefix) {
  EXPECT_EQ(CenturyPrefix(98), "20");
  EXPECT_EQ(CenturyPrefix(0), "20");
  CenturyPivot = 50;
  EXPECT_EQ(CenturyPrefix(49), "21");
  EXPECT_EQ(CenturyPrefix(50), "20");
  CenturyPivot = 0;
  SetToday(1999, 12, 31);
  EXPECT_EQ(CenturyPrefix(5), "19");
}

TEST_F(DatesTest, TextToDayNumber) {
  const int32_t feb3 = DayNumber(2, 3, 2026), mar2 = DayNumber(3, 2, 2026);
  struct Case {
    uint8_t format;
    std::string text;
    int32_t dayNumber;
  } cases[] = {
      {8, "", 0},
      {8, "    ", 0},
      {8, "  /  /  ", 0},
      {9, "-./ ", 0},
      {8, "20000101", 2451545},
      {9, "20000101", 2451545},
      {1, "20000101", 2451545},
      {8, "2/3/26", feb3},
      {8, "02/03/2026", feb3},
      {8, "2-3.26", feb3},      // any character below '0' separates
      {8, "02/03/26 x", feb3},  // past the year part nothing is looked at
      {9, "2/3/26", mar2},
      {9, "02/03/2026", mar2},
      {1, "26.02.03", feb3},
      {10, "2026/2/3", feb3},
      {8, "12/31/99", DayNumber(12, 31, 2099)},
      {8, "2/3/5", DayNumber(2, 3, 205)},  // the prefix goes before the year as written
      {8, "2/30/26", -1},
      {8, "2/3/", -1},
      {8, "1a/2/26", -1},
      {8, "12345/1/1", -1},
      {8, "2/3/ 26", -1},
      {9, "29/2/2000", DayNumber(2, 29, 2000)},
  };
  for (const Case& c : cases) {
    DateFormat = c.format;
    EXPECT_EQ(TextToDayNumber(c.text), c.dayNumber)
        << "format " << int{c.format} << ": \"" << c.text << '"';
  }
  // A blank in front leaves the first part empty, whatever the order.
  for (uint8_t format = 0; format < kDateFormatCount; ++format) {
    DateFormat = format;
    EXPECT_EQ(TextToDayNumber(" 2/3/26"), -1) << int{format};
  }
}

TEST_F(DatesTest, DisplayText) {
  const int32_t feb3 = DayNumber(2, 3, 2026);
  struct Case {
    uint8_t format;
    bool century;
    int32_t dayNumber;
    std::string text;
  } cases[] = {
      {8, false, feb3, "02/03/26"},
      {4, false, feb3, "03.02.26"},
      {1, false, feb3, "26.02.03"},
      {5, false, feb3, "03-02-26"},
      {8, true, feb3, "02/03/2026"},
      {10, true, feb3, "2026/02/03"},
      {8, false, DayNumber(2, 3, 5), "02/03/05"},
      {8, false, DayNumber(12, 31, 1999), "12/31/99"},
      {8, false, 0, "  /  /  "},
      {8, false, -1, "  /  /  "},
      {4, false, 0, "  .  .  "},
      {10, true, -1, "    /  /  "},
      {8, false, kLastDayNumber + 1, "  /  /  "},
  };
  for (const Case& c : cases) {
    DateFormat = c.format;
    ShowCentury = c.century;
    EXPECT_EQ(DayNumberToDisplayText(c.dayNumber), c.text)
        << "format " << int{c.format} << ", day " << c.dayNumber;
  }
}

// In the current century a display text reads back as the date it shows,
// under every format.
TEST_F(DatesTest, DisplayTextReadsBackWithinTheCentury) {
  for (uint8_t format = 0; format < kDateFormatCount; ++format) {
    DateFormat = format;
    for (int32_t n = DayNumber(1, 1, 2000); n <= DayNumber(12, 31, 2099); n += 7) {
      std::string text = DayNumberToDisplayText(n);
      ASSERT_EQ(TextToDayNumber(text), n) << "format " << int{format} << ": " << text;
    }
  }
}

TEST(Dates, Templates) {
  struct Case {
    std::string plain, century;
  } cases[kDateFormatCount] = {
      {"  /  /  ", "  /  /    "}, {"  .  .  ", "    .  .  "}, {"  /  /  ", "  /  /    "},
      {"  /  /  ", "  /  /    "}, {"  .  .  ", "  .  .    "}, {"  -  -  ", "  -  -    "},
      {"  /  /  ", "    /  /  "}, {"  -  -  ", "  -  -    "}, {"  /  /  ", "  /  /    "},
      {"  /  /  ", "  /  /    "}, {"  /  /  ", "    /  /  "},
  };
  for (uint8_t format = 0; format < kDateFormatCount; ++format) {
    EXPECT_EQ(DateTemplate(format, false), cases[format].plain) << int{format};
    EXPECT_EQ(DateTemplate(format, true), cases[format].century) << int{format};
  }
}

TEST(Dates, FormatChoice) {
  // Rows: first character of the short format; columns: separator "-", ".",
  // "/", another one, none.
  struct Row {
    std::string format;
    uint8_t chosen[5];
  } rows[] = {
      {"dd.MM.yyyy", {5, 4, 9, 8, 8}}, {"D", {5, 4, 9, 8, 8}},
      {"M/d/yy", {7, 8, 8, 8, 8}},     {"yyyy-MM-dd", {8, 1, 10, 8, 8}},
      {"Y", {8, 1, 10, 8, 8}},         {"'x'", {8, 8, 8, 8, 8}},
      {"", {8, 8, 8, 8, 8}},
  };
  const std::string separators[5] = {"-", ".", "/", " ", ""};
  for (const Row& row : rows) {
    for (int s = 0; s < 5; ++s) {
      EXPECT_EQ(ChooseDateFormat(row.format, separators[s]), row.chosen[s])
          << '"' << row.format << "\" with \"" << separators[s] << '"';
    }
  }
  EXPECT_EQ(ChooseDateFormat("dd. MM. yy", ". "), 4);  // the separator's first character counts
}

TEST_F(DatesTest, StartDatesSetsTheFormatAndResetsCentury) {
  ShowCentury = true;
  CenturyPivot = 30;
  StartDates("dd.MM.yyyy", ".");
  EXPECT_EQ(DateFormat, 4);
  EXPECT_FALSE(ShowCentury);
  EXPECT_EQ(CenturyPivot, 0);
}

TEST(Dates, EngineStartChoseTheFormatOfItsSettings) {
  EXPECT_EQ(DateFormat, 8);  // the test main starts the engine with "M/d/yy" and "/"
}

}  // namespace
}  // namespace vestrel
