#include "products/csv_number.h"

#include <algorithm>

namespace wareloom {
namespace {

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The whole part of a number written with thousands separators `mark`: a
// first group of one to three digits not starting with 0, then groups of
// exactly three. Answers the digits, or false.
bool Ungrouped(std::string_view whole, char mark, std::string* digits) {
  size_t start = 0;
  for (bool first = true;; first = false) {
    const size_t end = std::min(whole.find(mark, start), whole.size());
    const std::string_view group = whole.substr(start, end - start);
    const bool fits =
        first ? !group.empty() && group.size() <= 3 && group[0] != '0' : group.size() == 3;
    if (!fits || !AllDigits(group)) return false;
    digits->append(group);
    if (end == whole.size()) return true;
    start = end + 1;
  }
}

// A first group of thousands: one to three digits, not starting with 0.
bool LeadingGroup(std::string_view s) {
  return !s.empty() && s.size() <= 3 && s[0] != '0' && AllDigits(s);
}

}  // namespace

CsvNumber ReadCsvNumber(std::string_view value, char separator) {
  CsvNumber number;
  std::string_view sign, mantissa = value, exponent;
  if (!mantissa.empty() && (mantissa[0] == '+' || mantissa[0] == '-')) {
    sign = mantissa.substr(0, 1);
    mantissa.remove_prefix(1);
  }
  const size_t e = mantissa.find_first_of("eE");
  if (e != std::string_view::npos) {
    exponent = mantissa.substr(e);
    mantissa = mantissa.substr(0, e);
  }
  const size_t commas = std::count(mantissa.begin(), mantissa.end(), ',');
  const size_t points = std::count(mantissa.begin(), mantissa.end(), '.');
  if (commas == 0 && points <= 1) {
    // No separator to read (the ambiguous point aside): the table's form, or
    // not a number, as ParseDbfNumber finds.
    const size_t point = mantissa.find('.');
    const bool lonePoint = point != std::string_view::npos && separator == ';' &&
                           LeadingGroup(mantissa.substr(0, point)) &&
                           mantissa.size() - point - 1 == 3 &&
                           AllDigits(mantissa.substr(point + 1));
    if (!lonePoint) {
      number.form = CsvNumber::kNumber;
      number.text = std::string(value);
      return number;
    }
  }
  if (mantissa.find_first_not_of("0123456789,.") != std::string_view::npos) return number;

  // The decimal mark: the last mark when both are there; a single comma (or
  // the lone point above); none when one mark comes twice or more.
  const size_t last = mantissa.find_last_of(",.");
  char decimal = 0;
  if (commas > 0 && points > 0) {
    decimal = mantissa[last];
    if ((decimal == ',' ? commas : points) != 1) return number;
  } else if (commas + points == 1) {
    decimal = mantissa[last];
  }
  std::string_view whole = decimal ? mantissa.substr(0, last) : mantissa;
  const std::string_view fraction = decimal ? mantissa.substr(last + 1) : std::string_view();
  if (!AllDigits(fraction)) return number;

  std::string digits;
  if (commas + points == 1) {
    if (LeadingGroup(whole) && fraction.size() == 3) {
      number.form = CsvNumber::kAmbiguous;
      number.asThousands = std::string(sign) + std::string(whole) + std::string(fraction);
      number.asDecimal =
          std::string(sign) + std::string(whole) +
          (separator == ';' ? "," + std::string(fraction) + "0" : "." + std::string(fraction));
      number.asThousands += exponent;
      number.asDecimal += exponent;
      return number;
    }
    if (!AllDigits(whole)) return number;
    digits = std::string(whole);
  } else {
    const char mark = decimal == ',' ? '.' : decimal == '.' ? ',' : mantissa[last];
    if (!Ungrouped(whole, mark, &digits)) return number;
  }
  if (digits.empty() && fraction.empty()) return number;
  number.form = CsvNumber::kNumber;
  number.text = std::string(sign) + digits;
  if (decimal) number.text += "." + std::string(fraction);
  number.text += exponent;
  return number;
}

}  // namespace wareloom
