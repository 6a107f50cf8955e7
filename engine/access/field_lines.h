// The field-definition lines of the table-creation component:
// name;type;width;decimals, one field per line (PRICE;C;10;0). A line is
// read after its trailing blanks and semicolons are taken off; the name is
// cut to 10 characters, the type is one character, width and decimals are
// whole numbers in the class library's text-to-integer form (leading blanks,
// then an optional sign and decimal digits, or "$" and hexadecimal digits).
// The whole list is checked before any file is looked at, so that a refusal
// can name the line at fault and nothing is asked or touched first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

struct FieldLine {
  std::string name;  // the first 10 characters, as written in the line
  char type = 0;
  int32_t width = 0;
  int32_t decimals = 0;
};

// What is wrong with a field list.
enum class FieldFault : uint8_t {
  kNone,
  kEmptyList,      // no line names a field
  kShape,          // not name;type;width;decimals: no ";", a type part that is
                   // not one character followed by ";", or no third ";"
  kName,           // a blank name
  kWidth,          // not a whole number, or outside 1-255 for a type whose width
                   // the line gives (D, L, M, B and G have widths of their own)
  kDecimals,       // missing, not a whole number, or outside 0-255
  kDuplicateName,  // agrees with an earlier line's name in its first 10
                   // characters, ignoring case
  kTooLarge,       // more fields than a table holds, or a record longer
                   // than 65535 bytes
};

// The outcome of checking a list: its fields, or the first fault and where.
struct FieldListCheck {
  FieldFault fault = FieldFault::kNone;
  size_t line = 0;                // the index of the line at fault in the list
  size_t earlier = 0;             // kDuplicateName: the index of the earlier line
  std::vector<FieldLine> fields;  // only when there is no fault
  bool ok() const { return fault == FieldFault::kNone; }
};

// The class library's StrToInt: nullopt when the text is not a whole number
// of 32 bits.
std::optional<int32_t> TextToInteger(std::string_view text);

// `line` without its trailing blanks and semicolons.
std::string TrimFieldLine(std::string_view line);

// Reads one line by the grammar alone (its numbers may still be out of range
// for a table): kNone and the field in `*field`, or kShape, kName, kWidth or
// kDecimals.
FieldFault ParseFieldLine(std::string_view line, FieldLine* field);

// Checks every line in order and the list as a whole; the first fault ends
// the check. A line that is empty once trimmed is skipped.
FieldListCheck CheckFieldList(const std::vector<std::string>& lines);

}  // namespace vestrel
