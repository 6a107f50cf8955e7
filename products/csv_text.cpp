#include "products/csv_text.h"

#include "platform/code_pages.h"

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
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    char32_t c;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      c = b & 0x07;
    } else {
      return false;
    }
    if (n - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const uint8_t t = static_cast<uint8_t>(bytes[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = c << 6 | (t & 0x3F);
    }
    if ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
        (length == 4 && (c < 0x10000 || c > 0x10FFFF)))
      return false;
    i += length;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t NextUtf8(std::string_view text, size_t* at) {
  size_t i = *at;
  const uint8_t b = static_cast<uint8_t>(text[i]);
  if (b < 0x80) {
    *at = i + 1;
    return b;
  }
  const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  char32_t c = b & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < length && i + k < text.size(); ++k)
    c = c << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
  *at = i + length;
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
    for (char c : text) AppendUtf8(decoded, platform::Cp1252ToUnicode(static_cast<uint8_t>(c)));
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
