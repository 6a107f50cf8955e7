#include "products/csv_text.h"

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
    if (!IsValidUtf8(text)) {
      table.error = "the file begins with a UTF-8 byte-order mark but is not valid UTF-8";
      return table;
    }
  } else if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
    table.error = "the file is in UTF-16; save it as CSV in UTF-8";
    return table;
  } else if (!IsValidUtf8(text)) {
    table.encoding = CsvEncoding::kWindows1252;
    decoded.reserve(text.size() + text.size() / 8);
    for (char c : text)
      platform::AppendUtf8(decoded, platform::Cp1252ToUnicode(static_cast<uint8_t>(c)));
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
