#include "engine/services/dates.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/clock.h"

namespace vestrel {

uint8_t DateFormat = 0;
bool ShowCentury = false;
int32_t CenturyPivot = 0;

namespace {

enum class Order { kMonthDayYear, kYearMonthDay, kDayMonthYear };

struct Format {
  Order order;
  char separator;
};

constexpr Format kFormats[kDateFormatCount] = {
    {Order::kMonthDayYear, '/'}, {Order::kYearMonthDay, '.'}, {Order::kDayMonthYear, '/'},
    {Order::kDayMonthYear, '/'}, {Order::kDayMonthYear, '.'}, {Order::kDayMonthYear, '-'},
    {Order::kYearMonthDay, '/'}, {Order::kMonthDayYear, '-'}, {Order::kMonthDayYear, '/'},
    {Order::kDayMonthYear, '/'}, {Order::kYearMonthDay, '/'},
};

constexpr uint8_t kFallbackFormat = 8;

// A value outside 0-10 (set by hand) is read as the format chosen for
// unknown settings instead of reaching past the table.
const Format& FormatOf(uint8_t format) {
  return kFormats[format < kDateFormatCount ? format : kFallbackFormat];
}

// The class library's integer parsing: leading blanks, an optional sign, then
// decimal digits or "$" and hexadecimal digits, up to the end. Anything else,
// a trailing blank included, or a value beyond 32 bits, is invalid.
bool ReadInteger(std::string_view text, int32_t* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return false;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    magnitude = magnitude * base + digit;
    if (magnitude > int64_t{INT32_MAX} + 1) return false;
  }
  int64_t result = negative ? -magnitude : magnitude;
  if (result > INT32_MAX) return false;
  *value = static_cast<int32_t>(result);
  return true;
}

// A date part as read from a text. Parts are 16-bit unsigned numbers: a
// negative or larger value is invalid rather than wrapped into another date
// ("-001" would otherwise read as the year 65535).
bool ReadDatePart(std::string_view text, int32_t* value) {
  return ReadInteger(text, value) && *value >= 0 && *value <= 65535;
}

std::string_view Piece(std::string_view text, size_t start, size_t length) {
  if (start >= text.size()) return {};
  return text.substr(start, length);
}

int32_t PartsToDayNumber(std::string_view month, std::string_view day, std::string_view year) {
  int32_t m, d, y;
  if (!ReadDatePart(month, &m) || !ReadDatePart(day, &d) || !ReadDatePart(year, &y)) return -1;
  if (!IsValidDate(m, d, y)) return -1;
  return DayNumber(m, d, y);
}

// Right-aligned in `width` places, then every blank becomes '0'. Every date a
// table scan shows passes through here: digits by hand for the usual
// non-negative value, the formatter for the rest.
void AppendZeroFilled(std::string& out, int32_t value, int width) {
  if (value >= 0) {
    char digits[16];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    if (n < width) out.append(width - n, '0');
    while (n > 0) out.push_back(digits[--n]);
    return;
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, static_cast<int>(value));
  out += buffer;
}

std::string ZeroFilled(int32_t value, int width) {
  std::string text;
  AppendZeroFilled(text, value, width);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool BelowZero(char c) { return static_cast<unsigned char>(c) < '0'; }

bool BlankOrSeparator(char c) { return c == ' ' || c == '-' || c == '.' || c == '/'; }

}  // namespace

uint8_t ChooseDateFormat(std::string_view shortDateFormat, std::string_view separator) {
  char first =
      shortDateFormat.empty()
          ? '\0'
          : static_cast<char>(std::toupper(static_cast<unsigned char>(shortDateFormat[0])));
  char sep = separator.empty() ? '\0' : separator[0];
  switch (first) {
    case 'D':
      return sep == '-' ? 5 : sep == '.' ? 4 : sep == '/' ? 9 : 8;
    case 'M':
      return sep == '-' ? 7 : 8;
    case 'Y':
      return sep == '.' ? 1 : sep == '/' ? 10 : 8;
    default:
      return 8;
  }
}

void StartDates(const std::string& shortDateFormat, const std::string& separator) {
  DateFormat = ChooseDateFormat(shortDateFormat, separator);
  ShowCentury = false;
  CenturyPivot = 0;
}

bool IsLeapYear(int32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) && year % 4000 != 0;
}

bool IsValidDate(int32_t month, int32_t day, int32_t year) {
  if (day <= 0 || month <= 0 || month > 12) return false;
  if (year == 0 && month <= 2) return false;
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t days = kDays[month - 1];
  if (month == 2 && IsLeapYear(year)) days = 29;
  return day <= days;
}

int32_t DayNumber(int32_t month, int32_t day, int32_t year) {
  // 64-bit so that no argument can overflow; C++ division truncates towards
  // zero as the day-number formula needs.
  int64_t m, y;
  if (month > 2) {
    m = month - 3;
    y = year;
  } else {
    m = month + 9;
    y = int64_t{year} - 1;
  }
  int64_t j = (y / 4000) * 1460969 + ((y % 4000) / 100 * 146097) / 4 +
              ((y % 4000) % 100 * 1461) / 4 + (m * 153 + 2) / 5 + day + 1721119;
  if (j < kFirstDayNumber || j > kLastDayNumber) return -1;
  return static_cast<int32_t>(j);
}

DateParts SplitDayNumber(int32_t dayNumber) {
  if (dayNumber < kFirstDayNumber || dayNumber > kLastDayNumber) return DateParts{};
  int32_t t = dayNumber - kFirstDayNumber;
  int32_t year = (t / 1460969) * 4000;
  int32_t r = (t % 1460969) + 1;
  int32_t f = 4 * r - 1;
  int32_t g = ((f % 146097) / 4) * 4 + 3;
  year += (f / 146097) * 100 + g / 1461;
  int32_t h = ((g % 1461) + 4) / 4;
  int32_t b = 5 * h - 3;
  int32_t month = b / 153;
  int32_t day = ((b % 153) + 5) / 5;
  if (month < 10) {
    month += 3;
  } else {
    month -= 9;
    year += 1;
  }
  return DateParts{static_cast<uint16_t>(month), static_cast<uint16_t>(day),
                   static_cast<uint16_t>(year)};
}

LocalDate CurrentDate() {
  platform::LocalDateTime now = platform::Now();
  return LocalDate{static_cast<uint16_t>(now.year), static_cast<uint16_t>(now.month),
                   static_cast<uint16_t>(now.day)};
}

LocalTime CurrentTime() {
  platform::LocalDateTime now = platform::Now();
  return LocalTime{static_cast<uint16_t>(now.hour), static_cast<uint16_t>(now.minute),
                   static_cast<uint16_t>(now.second), static_cast<uint16_t>(now.millisecond)};
}

std::string CenturyPrefix(int32_t twoDigitYear) {
  int32_t century = CurrentDate().year / 100;
  if (twoDigitYear < CenturyPivot) ++century;
  return ZeroFilled(century, 2);
}

std::string DayNumberToFileText(int32_t dayNumber) {
  if (dayNumber <= 0) return std::string(8, ' ');
  DateParts parts = SplitDayNumber(dayNumber);
  // Four places cannot hold a year above 9999: such a date is written like one
  // outside the range rather than as nine characters or a shortened year.
  if (parts.year > 9999) parts = DateParts{};
  return ZeroFilled(parts.year, 4) + ZeroFilled(parts.month, 2) + ZeroFilled(parts.day, 2);
}

int32_t FileTextToDayNumber(std::string_view text) {
  text = text.substr(0, 10);
  // Eight digits, the form every date field holds, read without the general
  // parser: the parts mean the same either way.
  if (text.size() >= 8 && std::all_of(text.begin(), text.begin() + 8, IsDigit)) {
    const auto number = [&](size_t at, size_t length) {
      int32_t value = 0;
      for (size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
      return value;
    };
    const int32_t year = number(0, 4), month = number(4, 2), day = number(6, 2);
    return IsValidDate(month, day, year) ? DayNumber(month, day, year) : -1;
  }
  return PartsToDayNumber(Piece(text, 4, 2), Piece(text, 6, 2), Piece(text, 0, 4));
}

int32_t TextToDayNumber(std::string_view text) {
  text = text.substr(0, 10);
  bool anyBelowZero = false;
  bool anyDateCharacter = false;
  for (char c : text) {
    anyBelowZero = anyBelowZero || BelowZero(c);
    anyDateCharacter = anyDateCharacter || !BlankOrSeparator(c);
  }
  if (!anyDateCharacter) return 0;
  if (!anyBelowZero) return FileTextToDayNumber(text);

  // Three parts in the order of the format: each is the run of characters not
  // below '0' at the start of what is left (at most 4 count); the run and the
  // one character after it are then dropped. A letter stays in its part, so
  // that "1a/2/26" is no date rather than a date read from fewer characters.
  std::string_view rest = text;
  std::string_view parts[3];
  for (std::string_view& part : parts) {
    size_t run = 0;
    while (run < rest.size() && run < 4 && !BelowZero(rest[run])) ++run;
    part = rest.substr(0, run);
    rest.remove_prefix(std::min(run + 1, rest.size()));
  }
  std::string_view month, day, year;
  switch (FormatOf(DateFormat).order) {
    case Order::kMonthDayYear:
      month = parts[0], day = parts[1], year = parts[2];
      break;
    case Order::kDayMonthYear:
      day = parts[0], month = parts[1], year = parts[2];
      break;
    case Order::kYearMonthDay:
      year = parts[0], month = parts[1], day = parts[2];
      break;
  }
  std::string fullYear(year);
  int32_t shortYear;
  if (year.size() < 3 && ReadInteger(year, &shortYear)) {
    fullYear = CenturyPrefix(shortYear) + fullYear;
  }
  return PartsToDayNumber(month, day, fullYear);
}

std::string DateTemplate(uint8_t format, bool withCentury) {
  const Format& f = FormatOf(format);
  std::string sep(1, f.separator);
  if (!withCentury) return "  " + sep + "  " + sep + "  ";
  if (f.order == Order::kYearMonthDay) return "    " + sep + "  " + sep + "  ";
  return "  " + sep + "  " + sep + "    ";
}

std::string DayNumberToDisplayText(int32_t dayNumber) {
  DateParts parts = dayNumber < 0 ? DateParts{} : SplitDayNumber(dayNumber);
  if (parts.month == 0) return DateTemplate(DateFormat, ShowCentury);
  const Format& f = FormatOf(DateFormat);
  // Built in place: a table scan shows one date per record and date field.
  char text[16];
  size_t length = 0;
  const auto two = [&](int value) {
    text[length++] = static_cast<char>('0' + value / 10 % 10);
    text[length++] = static_cast<char>('0' + value % 10);
  };
  // The year zero-filled to four places; without century its last two.
  const auto year = [&] {
    if (!ShowCentury) return two(parts.year % 100);
    char digits[8];
    int n = 0;
    int value = parts.year;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    for (int pad = n; pad < 4; ++pad) text[length++] = '0';
    while (n > 0) text[length++] = digits[--n];
  };
  const auto separator = [&] { text[length++] = f.separator; };
  switch (f.order) {
    case Order::kMonthDayYear:
      two(parts.month);
      separator();
      two(parts.day);
      separator();
      year();
      break;
    case Order::kDayMonthYear:
      two(parts.day);
      separator();
      two(parts.month);
      separator();
      year();
      break;
    case Order::kYearMonthDay:
      year();
      separator();
      two(parts.month);
      separator();
      two(parts.day);
      break;
  }
  return std::string(text, length);
}

}  // namespace vestrel
