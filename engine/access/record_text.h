// Field texts made straight from a record's bytes, for the forms whose text
// is the bytes themselves or follows from them without reading a value: a
// character field of plain ASCII, a plain decimal number, an eight-digit
// date. Each answers false for any other form, which the caller then
// converts the general way. The byte classes are found sixteen bytes at a
// time (SSE2 where the processor has it, 64-bit words otherwise), without a
// branch on the bytes' values.
//
// `room` is how many bytes may be read from `bytes` (at least the width):
// a load of sixteen bytes is made in place only where they are all readable.
// Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vestrel {

// The length of a character field text of plain ASCII (bytes 1 to 0x7F)
// without its trailing blanks; false when a byte of the field is 0 or above
// 0x7F (text that may read differently in another code page).
bool PlainCharsLength(const uint8_t* bytes, size_t width, size_t room, size_t* length);

// The text AsString gives for a numeric field text of at most 16 bytes that
// is [sign] digits with at most one point, blanks around them, made from the
// text itself into `out` (32 bytes); false for every other text and where
// the conversion is not the digits' own. `whole` (a smallint or integer
// field): no point, at most `maxDigits` significant digits (so the value
// needs no rounding or clamping), "0" for a negative zero. Otherwise (a
// float field) the value is shown by the 15-digit general format: a value of
// at most 15 significant digits from 1e-4 to below 1e15, which the double
// read from it is within a unit in the last place of, is shown as those
// digits without leading zeros, without trailing zeros after the point and
// without a point with no digits after it ("0.5" below 1), with `separator`
// for the point; a negative zero ("-0") is left to the general format.
bool NumberText(const uint8_t* bytes, size_t width, size_t room, bool whole, int maxDigits,
                char separator, char* out, size_t* length);

// The eight bytes of a date field as yyyymmdd when they are eight digits.
bool EightDigitDate(const uint8_t* bytes, int32_t* year, int32_t* month, int32_t* day);

}  // namespace vestrel
