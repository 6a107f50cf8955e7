/*
 * Turns semicolon-separated field definitions into checked field records. CheckFieldList walks the
 * lines in order, hands each one that isn't blank to ParseFieldLine for the grammar, then applies
 * the table's limits on widths, decimals, duplicate names, field count and record length.
 * ParseFieldLine reads both numbers through TextToInteger, which accepts values that no table can
 * hold, so the ranges are left to the list check. The first fault ends the walk.
 */
#include "engine/access/field_lines.h"

#include <algorithm>
#include <cstdint>

#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "platform/code_pages.h"

namespace vestrel {
namespace {

constexpr size_t kNameLength = 10;
constexpr size_t kDecimalsLength = 3;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> TextToInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && text[i] == '$') {
    ++i;
    if (i == text.size()) return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
      const int digit = HexDigit(text[i]);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<uint64_t>(digit);
      // Testing after each digit keeps the 64-bit value from overflowing, however long the text;
      // leading zeros do no harm. "$FFFFFFFF" passes and comes out as -1.
      if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    // Hexadecimal digits give the 32 bits themselves.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Empty text, blanks alone and a bare sign all end here.
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // The bound is one above INT32_MAX so that "-2147483648" gets through; the same digits without
    // the minus are refused after the loop.
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::string TrimFieldLine(std::string_view line) {
  size_t end = line.size();
  while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == ';')) --end;
  return std::string(line.substr(0, end));
}

FieldFault ParseFieldLine(std::string_view raw, FieldLine* field) {
  const std::string line = TrimFieldLine(raw);
  const size_t first = line.find(';');
  if (first == std::string::npos) return FieldFault::kShape;
  // The type: one character (not the separator) directly before the second ";".
  if (first + 2 >= line.size() || line[first + 1] == ';' || line[first + 2] != ';') {
    return FieldFault::kShape;
  }
  const size_t second = first + 2;
  const size_t third = line.find(';', second + 1);
  if (third == std::string::npos) return FieldFault::kShape;
  // A field without a name cannot be written; such a line is not a field.
  const std::string name = line.substr(0, std::min(first, kNameLength));
  // The name is tested before the numbers, so "  ;C;ten;0" is a name fault, not a width fault.
  if (name.find_first_not_of(' ') == std::string::npos) return FieldFault::kName;
  const std::optional<int32_t> width =
      TextToInteger(std::string_view(line).substr(second + 1, third - second - 1));
  if (!width) return FieldFault::kWidth;
  // At most three characters are read and the rest is ignored: "2345" gives 234.
  const std::optional<int32_t> decimals =
      TextToInteger(std::string_view(line).substr(third + 1, kDecimalsLength));
  if (!decimals) return FieldFault::kDecimals;
  // The output is written only once every part has passed, so a fault leaves it untouched.
  field->name = name;
  field->type = line[first + 1];
  field->width = *width;
  field->decimals = *decimals;
  return FieldFault::kNone;
}

FieldListCheck CheckFieldList(const std::vector<std::string>& lines) {
  FieldListCheck check;
  // Fields gathered before the fault are dropped, so a failed check carries none.
  auto fail = [&check](FieldFault fault, size_t line) {
    check.fault = fault;
    check.line = line;
    check.fields.clear();
    return check;
  };
  std::vector<std::string> names;  // upper-cased, one per field
  // Skipped blank lines make a field's position differ from its line index, so the index is kept
  // beside the name.
  std::vector<size_t> lineOf;      // the line of each field
  int64_t recordLength = 1;        // the deletion byte
  for (size_t i = 0; i < lines.size(); ++i) {
    if (TrimFieldLine(lines[i]).empty()) continue;
    FieldLine field;
    if (const FieldFault fault = ParseFieldLine(lines[i], &field); fault != FieldFault::kNone) {
      return fail(fault, i);
    }
    // The creator's own rules, checked here so that nothing is asked or
    // touched for a list it would refuse; a field that can hold nothing is
    // refused as well.
    const char type = field.type >= 'a' && field.type <= 'z' ? field.type - 'a' + 'A' : field.type;
    // Zero means that the line supplies the width; otherwise its width and decimals must parse but
    // their ranges are not checked.
    const int32_t fixed = FixedFieldWidth(type);
    if (!fixed && (field.width < 1 || field.width > kMaxFieldWidth)) {
      return fail(FieldFault::kWidth, i);
    }
    if (!fixed && (field.decimals < 0 || field.decimals > kMaxFieldWidth)) {
      return fail(FieldFault::kDecimals, i);
    }
    const std::string upper = platform::AnsiUpper(field.name);
    for (size_t k = 0; k < names.size(); ++k) {
      if (names[k] == upper) {
        check.earlier = lineOf[k];
        return fail(FieldFault::kDuplicateName, i);
      }
    }
    recordLength += fixed ? fixed : field.width;
    // The count is tested before the field is added, the length after its width is added.
    if (check.fields.size() >= static_cast<size_t>(kMaxFields) || recordLength > kMaxRecordLength) {
      return fail(FieldFault::kTooLarge, i);
    }
    names.push_back(upper);
    lineOf.push_back(i);
    check.fields.push_back(field);
  }
  if (check.fields.empty()) return fail(FieldFault::kEmptyList, 0);
  return check;
}

}  // namespace vestrel
