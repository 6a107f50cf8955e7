#include "dataset/value_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <vector>

namespace dataset {

namespace {
TFormatSettings settings;
}  // namespace

TFormatSettings& FormatSettings() { return settings; }

namespace {

void AppendNumber(std::string& out, int32_t value, int digits) {
  if (value >= 0 && value < 100 && digits <= 2) {
    if (value >= 10 || digits == 2) out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
    return;
  }
  char text[16];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  for (int i = static_cast<int>(end - text); i < digits; ++i) out += '0';
  out.append(text, end);
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The order of day, month and year in the short date format: 'd', 'm', 'y'.
void DateOrder(char order[3]) {
  int n = 0;
  for (char c : FormatSettings().shortDateFormat) {
    char k = static_cast<char>(c | 0x20);
    if (k != 'd' && k != 'm' && k != 'y') continue;
    if (std::memchr(order, k, static_cast<size_t>(n)) == nullptr && n < 3) order[n++] = k;
  }
  if (n != 3) std::memcpy(order, "mdy", 3);
}

}  // namespace

namespace {

// The short date format taken apart once: each part a day, month or year
// with its digits, or literal text. Rebuilt when the settings change.
struct DatePart {
  char kind;  // 'd', 'm', 'y' or 0 for text
  int digits;
  std::string text;
};

// A date text of at most eight characters, made in a register: each step
// a day, month, year (its last two digits or its first two) or a literal
// character.
struct ShortDateStep {
  uint8_t source;  // 0: the literal, 1 day, 2 month, 3 year % 100, 4 year / 100
  uint8_t digits;  // 1: one digit below 10, else always two
  char literal;
};

struct DateLayout {
  std::string format;
  char separator = 0;
  std::vector<DatePart> parts;
  // The same as steps, when no text of the format is longer than eight
  // characters (count 0 otherwise).
  ShortDateStep steps[8];
  int stepCount = 0;
};

// The parts as steps, when every text they make fits eight characters.
void MakeShortSteps(DateLayout& layout) {
  layout.stepCount = 0;
  int count = 0, longest = 0;
  for (const DatePart& part : layout.parts) {
    if (part.kind == 0) {
      for (char c : part.text) {
        if (count == 8) return;
        layout.steps[count++] = {0, 0, c};
        ++longest;
      }
      continue;
    }
    const uint8_t source = part.kind == 'd' ? 1 : part.kind == 'm' ? 2 : 3;
    if (part.digits == 4) {
      if (count == 8) return;
      layout.steps[count++] = {4, 2, 0};
      longest += 2;
    }
    if (count == 8) return;
    layout.steps[count++] = {source, static_cast<uint8_t>(part.digits == 1 ? 1 : 2), 0};
    longest += 2;
  }
  if (longest <= 8) layout.stepCount = count;
}

// Equal texts, compared in place: a date format is a few characters, for
// which a call of the library's comparison costs more than the comparison.
bool SameShortText(const std::string& a, const std::string& b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  for (size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

const DateLayout& CurrentDateLayout() {
  static DateLayout layout;
  const TFormatSettings& settings = FormatSettings();
  if (layout.separator == settings.dateSeparator && !layout.parts.empty() &&
      SameShortText(layout.format, settings.shortDateFormat))
    return layout;
  layout.format = settings.shortDateFormat;
  layout.separator = settings.dateSeparator;
  std::vector<DatePart>& parts = layout.parts;
  const std::string& format = layout.format;
  parts.clear();
  for (size_t i = 0; i < format.size();) {
    const char c = format[i];
    const char k = static_cast<char>(c | 0x20);
    size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    if (k == 'd' || k == 'm') {
      parts.push_back({k, run >= 2 ? 2 : 1, {}});
    } else if (k == 'y') {
      parts.push_back({k, run >= 3 ? 4 : 2, {}});
    } else {
      const std::string text(run, c == '/' ? layout.separator : c);
      if (!parts.empty() && parts.back().kind == 0)
        parts.back().text += text;
      else
        parts.push_back({0, 0, text});
    }
    i += run;
  }
  if (parts.empty()) parts.push_back({0, 0, {}});
  MakeShortSteps(layout);
  return layout;
}

// "00" to "99", two characters each.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

std::string DateNumberToText(int32_t dateNumber) {
  if (dateNumber < 1) return std::string();
  int32_t year, month, day;
  DecodeDateNumber(dateNumber, &year, &month, &day);
  return DateToText(year, month, day);
}

std::string DateToText(int32_t year, int32_t month, int32_t day) {
  char text[kDateCharsMax];
  return std::string(text, DateToChars(year, month, day, text));
}

size_t DateToChars(int32_t year, int32_t month, int32_t day, char* out) {
  const DateLayout& layout = CurrentDateLayout();
  if (layout.stepCount > 0) {
    // Put together in a word and stored at once, so that a copy of the text
    // that follows is handed on from that one store.
    const uint32_t values[5] = {
        0, static_cast<uint32_t>(day) % 100, static_cast<uint32_t>(month) % 100,
        static_cast<uint32_t>(year) % 100, static_cast<uint32_t>(year) / 100 % 100};
    uint64_t text = 0;
    unsigned at = 0;
    for (int i = 0; i < layout.stepCount; ++i) {
      const ShortDateStep& step = layout.steps[i];
      if (step.source == 0) {
        text |= uint64_t{static_cast<uint8_t>(step.literal)} << (8 * at);
        ++at;
        continue;
      }
      const uint32_t value = values[step.source];
      const unsigned skip = value < 10 && step.digits == 1 ? 1 : 0;
      const uint64_t pair = static_cast<uint8_t>(kDigitPairs[2 * value + skip]) |
                            uint64_t{static_cast<uint8_t>(kDigitPairs[2 * value + 1])} << 8;
      text |= (skip ? pair & 0xFF : pair) << (8 * at);
      at += 2 - skip;
    }
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out, &text, 8);
    } else {
      for (unsigned i = 0; i < 8; ++i) out[i] = static_cast<char>(text >> (8 * i));
    }
    return at;
  }
  char* at = out;
  char* const end = out + kDateCharsMax - 8;
  for (const DatePart& part : layout.parts) {
    if (part.kind == 0) {
      if (part.text.size() == 1) {
        *at++ = part.text[0];
      } else {
        const size_t length = std::min(part.text.size(), static_cast<size_t>(end - at));
        std::memcpy(at, part.text.data(), length);
        at += length;
      }
      if (at >= end) break;
      continue;
    }
    uint32_t value = static_cast<uint32_t>(part.kind == 'd'   ? day
                                           : part.kind == 'm' ? month
                                                              : year);
    if (part.digits == 4) {
      std::memcpy(at, kDigitPairs + 2 * (value / 100 % 100), 2);
      at += 2;
    }
    value %= 100;
    // One digit for a value below 10 in a one-digit part, else two; both
    // characters are written and the cursor moves over what counts.
    const uint32_t skip = value < 10 && part.digits == 1 ? 1 : 0;
    std::memcpy(at, kDigitPairs + 2 * value + skip, 2);
    at += 2 - skip;
    if (at >= end) break;
  }
  return static_cast<size_t>(at - out);
}

bool TextToDateNumber(std::string_view text, int32_t* dateNumber) {
  int32_t parts[3] = {0, 0, 0};
  int digitsOf[3] = {0, 0, 0};
  int n = 0;
  text = Trimmed(text);
  for (size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    if (n == 3) return false;
    size_t j = i;
    int32_t value = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - i < 6) {
      value = value * 10 + (text[j] - '0');
      ++j;
    }
    if (j < text.size() && text[j] >= '0' && text[j] <= '9') return false;
    digitsOf[n] = static_cast<int>(j - i);
    parts[n++] = value;
    i = j;
  }
  if (n != 3) return false;
  char order[3];
  DateOrder(order);
  int32_t year = 0, month = 0, day = 0;
  for (int i = 0; i < 3; ++i) {
    if (order[i] == 'd') day = parts[i];
    if (order[i] == 'm') month = parts[i];
    if (order[i] == 'y') {
      year = parts[i];
      if (digitsOf[i] <= 2) year += year < 50 ? 2000 : 1900;
    }
  }
  if (!IsValidCalendarDate(year, month, day)) return false;
  *dateNumber = EncodeDateNumber(year, month, day);
  return true;
}

std::string DateTimeMSecsToText(double msecs) {
  if (!(msecs >= kMSecsPerDay)) return std::string();
  const double days = std::floor(msecs / kMSecsPerDay);
  std::string out = DateNumberToText(static_cast<int32_t>(days));
  const int64_t inDay = static_cast<int64_t>(std::llround(msecs - days * kMSecsPerDay)) / 1000;
  if (inDay != 0) {
    const char sep = FormatSettings().timeSeparator;
    out += ' ';
    AppendNumber(out, static_cast<int32_t>(inDay / 3600), 1);
    out += sep;
    AppendNumber(out, static_cast<int32_t>(inDay / 60 % 60), 2);
    out += sep;
    AppendNumber(out, static_cast<int32_t>(inDay % 60), 2);
  }
  return out;
}

bool TextToDateTimeMSecs(std::string_view text, double* msecs) {
  text = Trimmed(text);
  const size_t blank = text.find(' ');
  int32_t date = 0;
  if (!TextToDateNumber(text.substr(0, blank), &date)) return false;
  int32_t time[3] = {0, 0, 0};
  if (blank != std::string_view::npos) {
    std::string_view rest = Trimmed(text.substr(blank));
    int n = 0;
    for (size_t i = 0; i < rest.size();) {
      size_t j = i;
      while (j < rest.size() && rest[j] >= '0' && rest[j] <= '9') ++j;
      if (j == i || j - i > 2 || n == 3) return false;
      std::from_chars(rest.data() + i, rest.data() + j, time[n++]);
      if (j < rest.size() && rest[j] != FormatSettings().timeSeparator) return false;
      i = j + 1;
    }
    if (n < 2 || time[0] > 23 || time[1] > 59 || time[2] > 59) return false;
  }
  *msecs = date * kMSecsPerDay + ((time[0] * 60 + time[1]) * 60 + time[2]) * 1000.0;
  return true;
}

namespace {

// The text of a value that is a whole number of millionths at most, with
// at most 15 digits, as the general format with 15 significant digits gives
// it: such a value has no more digits than that format shows. False for any
// other value (exponent forms, long fractions, -0).
bool ShortDecimalText(double value, std::string* out) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-4 && magnitude < 1e15)) {
    if (value == 0 && !std::signbit(value)) {
      *out = "0";
      return true;
    }
    return false;
  }
  // A whole number of millionths below 1e15 (below 1e15 a double converts
  // to a whole number exactly when it is one), its trailing zeros dropped;
  // larger values are tried with fewer decimals.
  int decimals = 6;
  double scaled = magnitude * 1e6;
  while (scaled >= 1e15) {
    if (--decimals < 0) return false;
    scaled = magnitude * (decimals == 0 ? 1 : std::pow(10.0, decimals));
  }
  if (static_cast<double>(static_cast<int64_t>(scaled)) != scaled) return false;
  uint64_t v = static_cast<uint64_t>(scaled);
  while (decimals > 0 && v % 10 == 0) {
    v /= 10;
    --decimals;
  }
  // Digits from the right, the separator put in after `decimals` of them.
  char text[32];
  char* at = text + sizeof text;
  for (int n = 0; v != 0 || n <= decimals; ++n) {
    if (n == decimals && decimals > 0) *--at = FormatSettings().decimalSeparator;
    *--at = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  if (value < 0) *--at = '-';
  out->assign(at, static_cast<size_t>(text + sizeof text - at));
  return true;
}

}  // namespace

std::string FloatToText(double value) {
  std::string quick;
  if (ShortDecimalText(value, &quick)) return quick;
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
  if (ec != std::errc()) return std::string();
  std::string out(text, end);
  const size_t e = out.find('e');
  if (e != std::string::npos) {
    // 1e+20 -> 1E20, 1e-05 -> 1E-5
    std::string exponent = out.substr(e + 1);
    bool negative = !exponent.empty() && exponent[0] == '-';
    size_t first = exponent.find_first_not_of("+-0");
    out = out.substr(0, e) + "E" + (negative ? "-" : "") +
          (first == std::string::npos ? "0" : exponent.substr(first));
  }
  const char separator = FormatSettings().decimalSeparator;
  if (separator != '.') {
    for (char& c : out)
      if (c == '.') c = separator;
  }
  return out;
}

bool TextToFloat(std::string_view text, double* value) {
  text = Trimmed(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  std::string normal(text);
  const char separator = FormatSettings().decimalSeparator;
  for (char& c : normal) {
    if (c == separator)
      c = '.';
    else if (c == '.' && separator != '.')
      return false;
  }
  if (normal.empty()) return false;
  double result = 0;
  auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), result);
  if (ec != std::errc() || end != normal.data() + normal.size() || !std::isfinite(result))
    return false;
  *value = result;
  return true;
}

std::string IntToText(int64_t value) {
  char text[24];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end);
}

bool TextToInt(std::string_view text, int64_t* value) {
  text = Trimmed(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  int64_t result = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  *value = result;
  return true;
}

}  // namespace dataset
