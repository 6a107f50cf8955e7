// How field values become text and back: the regional formats the
// application sets once at start (date order and separators, decimal
// separator), date numbers, and the number and date conversions that the
// fields' AsString and SetAsString use. Single-threaded like the datasets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dataset {

// A point in time as the class library counts it: days since 30 December
// 1899, the fraction being the time of day.
using TDateTime = double;

struct TFormatSettings {
  // d, dd, M (or m), MM (or mm), yy, yyyy; '/' stands for dateSeparator;
  // other characters are copied.
  std::string shortDateFormat = "M/d/yy";
  char dateSeparator = '/';
  char timeSeparator = ':';
  char decimalSeparator = '.';
};

// The formats in force; the application sets them from the user's locale.
TFormatSettings& FormatSettings();

// Date numbers of the field data: 1 January of year 1 is day 1 (the
// proleptic Gregorian calendar, counted with the well-known era-based
// conversion from and to days since 1 January 1970).
inline bool IsValidCalendarDate(int32_t year, int32_t month, int32_t day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

inline int32_t EncodeDateNumber(int32_t year, int32_t month, int32_t day) {
  const int64_t y = year - (month <= 2);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468: 1 March of year 0 to 1 January 1970; 719163 days lie before
  // 1 January of year 1 counted from 1 January 1970.
  return static_cast<int32_t>(era * 146097 + doe - 719468 + 719163);
}

inline void DecodeDateNumber(int32_t dateNumber, int32_t* year, int32_t* month, int32_t* day) {
  const int64_t z = int64_t{dateNumber} - 719163 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  *day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int32_t>(m);
  *year = static_cast<int32_t>(yoe + era * 400 + (m <= 2));
}
// Day 1 of the date numbers is TDateTime -693593.
inline constexpr int32_t kDateDelta = 693594;
inline constexpr double kMSecsPerDay = 86400000.0;

// Text of a date number in the short date format ("" for none below 1).
std::string DateNumberToText(int32_t dateNumber);
// The same for a valid calendar date given by its parts.
std::string DateToText(int32_t year, int32_t month, int32_t day);
// DateToText written into `out` (room for kDateCharsMax characters); answers
// the number of characters written.
inline constexpr size_t kDateCharsMax = 64;
size_t DateToChars(int32_t year, int32_t month, int32_t day, char* out);
// Reads a date in the order of the short date format: the parts are runs of
// digits, split by any other characters; a two-digit year below 50 is in
// the 2000s, otherwise in the 1900s. False when it is no date.
bool TextToDateNumber(std::string_view text, int32_t* dateNumber);
// Milliseconds since the start of day 0 (the ftDateTime field data) as text:
// the date, and " h:mm:ss" when the time is not midnight.
std::string DateTimeMSecsToText(double msecs);
bool TextToDateTimeMSecs(std::string_view text, double* msecs);

// A floating-point number with up to 15 significant digits, trailing zeros
// dropped, in the decimal separator of the settings ("2.5", "1E20").
std::string FloatToText(double value);
bool TextToFloat(std::string_view text, double* value);
std::string IntToText(int64_t value);
bool TextToInt(std::string_view text, int64_t* value);

}  // namespace dataset
