#include "products/csv_text.h"

#include <algorithm>

#include "platform/code_pages.h"
#include "platform/utf8.h"

namespace wareloom {

const char* CsvEncodingName(CsvEncoding encoding) {
  switch (encoding) {
    case CsvEncoding::kUtf8:
      return "UTF-8";
    case CsvEncoding::kUtf8WithBom:
      return "UTF-8 with byte-order mark";
    case CsvEncoding::kWindows1252:
      return "Windows-1252";
    case CsvEncoding::kUtf8AndWindows1252:
      return "UTF-8 and Windows-1252";
  }
  return "";
}

bool IsValidUtf8(std::string_view bytes) {
  char32_t c;
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = platform::DecodeUtf8(bytes, i, &c);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

char32_t NextUtf8(std::string_view text, size_t* at) {
  char32_t c = 0xFFFD;
  const size_t length = platform::DecodeUtf8(text, *at, &c);
  *at += length == 0 ? 1 : length;
  return c;
}

namespace {

// The end of the line that starts at `at`: its line break, or the end.
size_t LineEnd(std::string_view text, size_t at) {
  const size_t end = text.find_first_of("\r\n", at);
  return end == std::string_view::npos ? text.size() : end;
}

// The start of the next line after a line ending at `end`, counting CR LF,
// LF and CR as one line break each, as ReadCsv counts lines.
size_t NextLine(std::string_view text, size_t end) {
  if (end >= text.size()) return text.size();
  return end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
}

void AppendWindows1252(std::string& out, std::string_view bytes) {
  for (char c : bytes)
    platform::AppendUtf8(out, platform::Cp1252ToUnicode(static_cast<uint8_t>(c)));
}

// The first line (from 1) of `text` that is not valid UTF-8; 0 when none.
int32_t FirstLineNotUtf8(std::string_view text) {
  int32_t line = 1;
  for (size_t at = 0; at < text.size(); ++line) {
    const size_t end = LineEnd(text, at);
    if (!IsValidUtf8(text.substr(at, end - at))) return line;
    at = NextLine(text, end);
  }
  return 0;
}

// `text` (not valid UTF-8 as a whole) as UTF-8: all of it read as
// Windows-1252 when no line holds UTF-8 beyond ASCII, otherwise line by line.
void DecodeByLine(std::string_view text, CsvTable* table, std::string* out) {
  out->reserve(text.size() + text.size() / 8);
  bool utf8Beyond = false;
  for (size_t at = 0; at < text.size() && !utf8Beyond;) {
    const size_t end = LineEnd(text, at);
    const std::string_view line = text.substr(at, end - at);
    const bool ascii = std::all_of(line.begin(), line.end(),
                                   [](char c) { return static_cast<uint8_t>(c) < 0x80; });
    utf8Beyond = !ascii && IsValidUtf8(line);
    at = NextLine(text, end);
  }
  if (!utf8Beyond) {
    table->encoding = CsvEncoding::kWindows1252;
    AppendWindows1252(*out, text);
    return;
  }
  table->encoding = CsvEncoding::kUtf8AndWindows1252;
  int32_t number = 1;
  for (size_t at = 0; at < text.size(); ++number) {
    const size_t end = LineEnd(text, at);
    const size_t next = NextLine(text, end);
    const std::string_view line = text.substr(at, end - at);
    if (IsValidUtf8(line)) {
      out->append(line);
    } else {
      AppendWindows1252(*out, line);
      if (table->windows1252Lines++ == 0) table->firstWindows1252Line = number;
    }
    out->append(text.substr(end, next - end));
    at = next;
  }
}

// The separator of the header line: the more frequent of ',' and ';' outside
// quotes.
char DetectSeparator(std::string_view text) {
  size_t commas = 0, semicolons = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == '\n' || c == '\r')) {
      break;
    } else if (!quoted && c == ',') {
      ++commas;
    } else if (!quoted && c == ';') {
      ++semicolons;
    }
  }
  return semicolons > commas ? ';' : ',';
}

}  // namespace

CsvTable ReadCsv(std::string_view bytes) {
  CsvTable table;
  std::string decoded;
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    table.encoding = CsvEncoding::kUtf8WithBom;
    text.remove_prefix(3);
    if (const int32_t line = FirstLineNotUtf8(text)) {
      table.error = "line " + std::to_string(line) +
                    " is not valid UTF-8, though the file begins with a UTF-8 byte-order mark";
      table.errorLine = line;
      return table;
    }
  } else if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
    table.error = "the file is in UTF-16; save it as CSV in UTF-8";
    return table;
  } else if (!IsValidUtf8(text)) {
    DecodeByLine(text, &table, &decoded);
    text = decoded;
  }
  table.separator = DetectSeparator(text);
  const char separator = table.separator;
  table.text.reserve(text.size());
  table.cells.reserve(text.size() / 8 + 4);

  const size_t n = text.size();
  size_t i = 0;
  int32_t line = 1;
  // One row per pass; a line with nothing on it is passed over.
  while (i < n) {
    if (text[i] == '\n' || text[i] == '\r') {
      i += (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
      ++line;
      continue;
    }
    table.rowStart.push_back(static_cast<uint32_t>(table.cells.size()));
    for (;;) {
      CsvTable::Cell cell;
      cell.at = static_cast<uint32_t>(table.text.size());
      cell.line = line;
      if (i < n && text[i] == '"') {
        const int32_t opened = line;
        ++i;
        for (;;) {
          if (i >= n) {
            table.error =
                "a quoted field that begins on line " + std::to_string(opened) + " is not closed";
            table.errorLine = opened;
            return table;
          }
          const char c = text[i];
          if (c == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              table.text += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          // Line breaks inside quotes are part of the value, as they are.
          if (c == '\n' || (c == '\r' && !(i + 1 < n && text[i + 1] == '\n'))) ++line;
          table.text += c;
          ++i;
        }
        if (i < n && text[i] != separator && text[i] != '\n' && text[i] != '\r') {
          table.error = "line " + std::to_string(line) + ": text follows the closing quote";
          table.errorLine = line;
          return table;
        }
      } else {
        const size_t start = i;
        while (i < n && text[i] != separator && text[i] != '\n' && text[i] != '\r') ++i;
        table.text.append(text.substr(start, i - start));
      }
      cell.size = static_cast<uint32_t>(table.text.size() - cell.at);
      table.cells.push_back(cell);
      if (i < n && text[i] == separator) {
        ++i;
        continue;
      }
      break;  // end of line or of file
    }
  }
  table.rowStart.push_back(static_cast<uint32_t>(table.cells.size()));
  if (table.rowStart.size() == 1) table.rowStart.clear();
  return table;
}

void AppendCsvField(std::string& out, std::string_view value, char separator) {
  bool quote = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  for (char c : value) {
    if (c == separator || c == '"' || c == '\n' || c == '\r') {
      quote = true;
      break;
    }
  }
  if (!quote) {
    out.append(value);
    return;
  }
  out += '"';
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace wareloom
