#include "engine/dbf/dbf_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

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

// The exact powers of ten and five that the short paths below use: 10^n is
// exact in an extended value up to 10^27 (5^27 < 2^64).
constexpr int kExactPowers = 28;
constexpr long double kPowersOfTen[kExactPowers] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// The short paths rest on the x87 extended format: a 64-bit significand,
// arithmetic rounded to nearest in it.
constexpr bool kExtended = std::numeric_limits<long double>::digits == 64;

// The value of a plain decimal (digits with at most one point, no sign, no
// exponent) of at most 19 significant digits and at most 27 after the point,
// in one correctly rounded step: its digits as an integer, which is exact,
// divided by an exact power of ten. False when the text is of another form,
// which the general reading takes.
bool ReadShortDecimal(std::string_view text, long double* value) {
  if (!kExtended) return false;
  uint64_t digits = 0;
  int significant = 0;
  int after = -1;  // digits after the point, -1 before it
  for (char c : text) {
    if (c == '.') {
      if (after >= 0) return false;
      after = 0;
      continue;
    }
    if (!IsDigit(c)) return false;
    if (after >= 0) ++after;
    if (digits == 0 && c == '0') continue;
    if (++significant > 19) return false;
    digits = digits * 10 + static_cast<uint64_t>(c - '0');
  }
  if (after < 0) after = 0;
  if (after >= kExactPowers) return false;
  const long double whole = static_cast<long double>(digits);
  *value = after == 0 ? whole : whole / kPowersOfTen[after];
  return true;
}

// `value` in fixed notation with `decimals` digits into `out`, exactly: with
// |value| = m × 2^k, |value| × 10^decimals is m × 5^decimals × 2^(k +
// decimals), an integer product of 128 bits at most, shifted; the bits
// shifted out say how to round, an exact half away from zero. False when the
// result needs more than 128 bits or the format is not the extended one.
bool FormatExactly(long double value, int decimals, std::string* out) {
  if (!kExtended || decimals >= kExactPowers) return false;
  using u128 = unsigned __int128;
  u128 scaled = 0;
  const long double magnitude = std::fabs(value);
  if (magnitude != 0) {
    int exponent = 0;
    const long double fraction = std::frexp(magnitude, &exponent);
    const uint64_t m = static_cast<uint64_t>(std::ldexp(fraction, 64));
    const int shift = exponent - 64 + decimals;
    uint64_t five = 1;  // 5^decimals, below 2^63
    for (int i = 0; i < decimals; ++i) five *= 5;
    const u128 product = u128{m} * five;
    if (shift >= 0) {
      if (shift >= 128 || (shift > 0 && (product >> (128 - shift)) != 0)) return false;
      scaled = product << shift;
    } else if (-shift < 128) {
      const int right = -shift;
      scaled = product >> right;
      const u128 rest = product & ((u128{1} << right) - 1);
      if (rest >= (u128{1} << (right - 1))) ++scaled;
    }
    // Shifted out by 128 bits or more, it is less than one half: zero.
  }
  // The integer's digits, at least decimals + 1 of them.
  char digits[48];
  char* end = digits + sizeof digits;
  char* at = end;
  while (scaled >> 64 != 0) {
    *--at = static_cast<char>('0' + static_cast<int>(scaled % 10));
    scaled /= 10;
  }
  uint64_t low = static_cast<uint64_t>(scaled);
  do {
    *--at = static_cast<char>('0' + low % 10);
    low /= 10;
  } while (low != 0);
  while (end - at < decimals + 1) *--at = '0';
  const bool zero = std::all_of(at, end, [](char c) { return c == '0'; });
  out->clear();
  if (value < 0 && !zero) out->push_back('-');
  out->append(at, static_cast<size_t>(end - at - decimals));
  if (decimals > 0) {
    out->push_back('.');
    out->append(end - decimals, static_cast<size_t>(decimals));
  }
  return true;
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
  long double magnitude = 0;
  if (ReadShortDecimal(text.substr(start), &magnitude)) {
    *value = negative ? -magnitude : magnitude;
    return true;
  }
  // from_chars reads in the "C" form whatever the locale; the grammar above
  // is a subset of what it accepts, so it consumes the whole rest.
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
  std::string exact;
  if (FormatExactly(value, decimals, &exact)) return exact;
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
