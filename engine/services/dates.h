// Day numbers, the file and display forms of dates, and the display format
// chosen from the user's short date format at engine start. A day number is
// a Julian Day Number (Gregorian calendar, no leap year in years divisible by
// 4000); valid ones run from 1721120 (1 March of year 0) to 25657575
// (31 December 65535). 0 is an empty date and -1 an invalid one.
// The settings below are process-wide and used on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vestrel {

inline constexpr int32_t kFirstDayNumber = 1721120;
inline constexpr int32_t kLastDayNumber = 25657575;
inline constexpr uint8_t kDateFormatCount = 11;

// 0-10, chosen by StartDates; tests may set it (and put it back).
extern uint8_t DateFormat;
// Display texts with four-digit years; false.
extern bool ShowCentury;
// A two-digit year below the pivot belongs to the next century; 0.
extern int32_t CenturyPivot;

// Chooses DateFormat from the user's short date format and separator.
void StartDates(const std::string& shortDateFormat, const std::string& separator);

// The DateFormat that StartDates chooses for these settings: the first
// character of the format (D, M, Y, any case) and the first of the separator.
uint8_t ChooseDateFormat(std::string_view shortDateFormat, std::string_view separator);

struct DateParts {
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t year = 0;
};

struct LocalDate {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
};

struct LocalTime {
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t millisecond = 0;
};

bool IsLeapYear(int32_t year);
bool IsValidDate(int32_t month, int32_t day, int32_t year);

// -1 outside the valid range. The date itself is not checked: callers check
// it with IsValidDate first.
int32_t DayNumber(int32_t month, int32_t day, int32_t year);
// All parts 0 outside the valid range.
DateParts SplitDayNumber(int32_t dayNumber);

LocalDate CurrentDate();
LocalTime CurrentTime();

// YYYYMMDD; 8 blanks for 0 and below; "00000000" for a positive day number
// outside the range or a date after the year 9999, which four places cannot
// hold.
std::string DayNumberToFileText(int32_t dayNumber);
// Reads YYYYMMDD only (at most 10 characters are looked at); -1 when it is
// not a valid date, eight blanks included.
int32_t FileTextToDayNumber(std::string_view text);
// Reads YYYYMMDD or a display text in the order of DateFormat; 0 for a text
// of only blanks and separators, -1 when it is not a valid date.
int32_t TextToDayNumber(std::string_view text);
// The display text of DateFormat and ShowCentury; the bare template (such as
// "  /  /  ") for an empty or invalid date.
std::string DayNumberToDisplayText(int32_t dayNumber);
// The two digits of the century to put before a two-digit year.
std::string CenturyPrefix(int32_t twoDigitYear);

// The template of a format ("  /  /  "; with century "  /  /    ").
std::string DateTemplate(uint8_t format, bool withCentury);

}  // namespace vestrel
