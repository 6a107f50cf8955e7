#include "engine/dbf/dbf_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace vestrel {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether |value| × 10^decimals lies exactly halfway between two integers.
// With |value| = m × 2^k and m odd, |value| × 10^decimals = m × 5^decimals ×
// 2^(k + decimals), whose fraction is one half exactly when k + decimals = -1.
bool IsExactTie(long double value, int decimals) {
  if (value == 0 || !std::isfinite(value)) return false;
  int exponent = 0;
  long double fraction = std::frexp(std::fabs(value), &exponent);
  // The 64-bit significand of an x87 extended value as an integer.
  uint64_t m = static_cast<uint64_t>(std::ldexp(fraction, 64));
  int k = exponent - 64;
  if (m == 0) return false;
  while ((m & 1) == 0) {
    m >>= 1;
    ++k;
  }
  return k + decimals == -1;
}

// Adds one unit in the last place to a text of digits and at most one point.
void IncrementDigits(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] == '.') continue;
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// The power of ten of the first significant digit of a text that follows the
// grammar below without its sign: 0 for 1.5, -2 for 0.01, 3 for 2e3.
long DecimalOrder(std::string_view text) {
  long order = 0;
  long exponent = 0;
  size_t e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    bool negative = !digits.empty() && digits[0] == '-';
    for (char c : digits) {
      if (IsDigit(c) && exponent < 1000000) exponent = exponent * 10 + (c - '0');
    }
    if (negative) exponent = -exponent;
  }
  size_t point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  size_t firstSignificant = mantissa.find_first_of("123456789");
  if (firstSignificant == std::string_view::npos) return -1000000;
  order = firstSignificant < point ? static_cast<long>(point - firstSignificant) - 1
                                   : -static_cast<long>(firstSignificant - point);
  return order + exponent;
}

}  // namespace

bool ParseDbfNumber(std::string_view text, long double* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t start = i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  if (i != text.size()) return false;
  // from_chars reads in the "C" form whatever the locale; the grammar above
  // is a subset of what it accepts, so it consumes the whole rest.
  long double magnitude = 0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(first, last, magnitude, std::chars_format::general);
  if (end != last) return false;
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value alone here, told apart by the decimal order
    // of the number: too small reads as zero; too large is no value at all
    // (as infinity it could be neither shown nor stored back) and reads as
    // invalid, like any other text that is no number.
    if (DecimalOrder(std::string_view(first, static_cast<size_t>(last - first))) > 0) return false;
    magnitude = 0.0L;
  } else if (error != std::errc()) {
    return false;
  }
  *value = negative ? -magnitude : magnitude;
  return true;
}

std::string FormatDbfNumber(long double value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (decimals < 0) decimals = 0;
  const bool tie = IsExactTie(value, decimals);
  // An exact tie has exactly decimals + 1 digits after the point, the last a
  // 5; format them all and round the text away from zero by hand.
  const int precision = tie ? decimals + 1 : decimals;
  // The largest extended value has 4933 digits before the point.
  char buffer[4940 + 260];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), std::fabs(value),
                              std::chars_format::fixed, precision);
  std::string digits(buffer, result.ptr);
  if (tie) {
    digits.pop_back();
    if (!digits.empty() && digits.back() == '.') digits.pop_back();
    IncrementDigits(digits);
  }
  const bool zero = digits.find_first_not_of("0.") == std::string::npos;
  if (value < 0 && !zero) digits.insert(digits.begin(), '-');
  return digits;
}

}  // namespace vestrel
