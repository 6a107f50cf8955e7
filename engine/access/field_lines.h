// The field-definition lines of the table-creation component:
// name;type;width;decimals, one field per line (PRICE;C;10;0). A line is
// read after its trailing blanks and semicolons are taken off; the name is
// cut to 10 characters, the type is one character, width and decimals are
// whole numbers in the class library's text-to-integer form (leading blanks,
// then an optional sign and decimal digits, or "$" and hexadecimal digits).
#pragma once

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

// The class library's StrToInt: nullopt when the text is not a whole number
// of 32 bits.
std::optional<int32_t> TextToInteger(std::string_view text);

// `line` without its trailing blanks and semicolons.
std::string TrimFieldLine(std::string_view line);

// The field of one line, or nullopt when the line is invalid: no ";", a type
// part that is not one character followed by ";", no third ";", a width or
// decimals (the first three characters after the third ";") that are not
// whole numbers, or an empty name.
std::optional<FieldLine> ParseFieldLine(std::string_view line);

// The fields of a list, or nullopt when the list is empty, a line is
// invalid, or two names agree in their first 10 characters ignoring case.
// A line that is empty once trimmed is skipped.
std::optional<std::vector<FieldLine>> ParseFieldList(const std::vector<std::string>& lines);

}  // namespace vestrel
