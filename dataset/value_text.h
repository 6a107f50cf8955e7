// How field values become text and back: the regional formats the
// application sets once at start (date order and separators, decimal
// separator), date numbers, and the number and date conversions that the
// fields' AsString and SetAsString use. Single-threaded like the datasets.
#pragma once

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

// Date numbers of the field data: 1 January of year 1 is day 1.
bool IsValidCalendarDate(int32_t year, int32_t month, int32_t day);
int32_t EncodeDateNumber(int32_t year, int32_t month, int32_t day);
void DecodeDateNumber(int32_t dateNumber, int32_t* year, int32_t* month, int32_t* day);
// Day 1 of the date numbers is TDateTime -693593.
inline constexpr int32_t kDateDelta = 693594;
inline constexpr double kMSecsPerDay = 86400000.0;

// Text of a date number in the short date format ("" for none below 1).
std::string DateNumberToText(int32_t dateNumber);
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
