#include "engine/access/field_lines.h"

#include <cstdint>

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
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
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

std::optional<FieldLine> ParseFieldLine(std::string_view raw) {
  const std::string line = TrimFieldLine(raw);
  const size_t first = line.find(';');
  if (first == std::string::npos) return std::nullopt;
  // The type: one character (not the separator) directly before the second ";".
  if (first + 2 >= line.size() || line[first + 1] == ';' || line[first + 2] != ';') {
    return std::nullopt;
  }
  const size_t second = first + 2;
  const size_t third = line.find(';', second + 1);
  if (third == std::string::npos) return std::nullopt;
  const std::optional<int32_t> width =
      TextToInteger(std::string_view(line).substr(second + 1, third - second - 1));
  const std::optional<int32_t> decimals =
      TextToInteger(std::string_view(line).substr(third + 1, kDecimalsLength));
  if (!width || !decimals) return std::nullopt;
  FieldLine field;
  field.name = line.substr(0, std::min(first, kNameLength));
  // A field without a name cannot be written; such a line is not a field.
  if (field.name.find_first_not_of(' ') == std::string::npos) return std::nullopt;
  field.type = line[first + 1];
  field.width = *width;
  field.decimals = *decimals;
  return field;
}

std::optional<std::vector<FieldLine>> ParseFieldList(const std::vector<std::string>& lines) {
  std::vector<FieldLine> fields;
  std::vector<std::string> names;
  for (const std::string& line : lines) {
    if (TrimFieldLine(line).empty()) continue;
    std::optional<FieldLine> field = ParseFieldLine(line);
    if (!field) return std::nullopt;
    const std::string upper = platform::AnsiUpper(field->name);
    for (const std::string& earlier : names) {
      if (earlier == upper) return std::nullopt;
    }
    names.push_back(upper);
    fields.push_back(*field);
  }
  if (fields.empty()) return std::nullopt;
  return fields;
}

}  // namespace vestrel
