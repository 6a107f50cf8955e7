// Numbers in their table-file text form: the decimal grammar that numeric
// fields are read with, and fixed-notation formatting with a given number of
// decimals. Both are independent of the C locale, so a program running under
// a locale with a decimal comma reads and writes the same bytes.
#pragma once

#include <string>
#include <string_view>

namespace vestrel {

// Reads leading blanks, an optional sign, digits with an optional point and
// more digits (at least one digit in all: "1." and ".5" are accepted), and an
// optional exponent (e or E, an optional sign, digits). Anything else, a
// comma or a blank inside or after the number included, makes the text
// invalid: the answer is false and `value` is left alone. So does a number
// too large for a long double ("1e999999"); one too small reads as 0.
bool ParseDbfNumber(std::string_view text, long double* value);

// `value` in fixed notation with exactly `decimals` digits after a point (no
// point for 0), rounded to the nearest; a value exactly halfway rounds away
// from zero (2.5 gives 3, -0.125 with 2 decimals gives -0.13). A minus sign
// only before a result that is not zero. Infinities and NaN give "inf",
// "-inf" and "nan", which no numeric field can hold.
std::string FormatDbfNumber(long double value, int decimals);

}  // namespace vestrel
