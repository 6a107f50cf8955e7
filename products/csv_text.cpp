#include "products/csv_text.h"

#include <algorithm>
#include <cstring>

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
    // Runs of ASCII, eight bytes at a time.
    uint64_t eight;
    if (i + 8 <= bytes.size()) {
      std::memcpy(&eight, bytes.data() + i, 8);
      if ((eight & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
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

size_t CountOf(std::string_view text, char c) {
  size_t count = 0;
  for (const char* p = text.data(); const char* end = text.data() + text.size();) {
    p = static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(end - p)));
    if (!p) break;
    ++count;
    ++p;
  }
  return count;
}

}  // namespace

CsvReader::CsvReader(std::string_view bytes) : text_(bytes) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
    encoding_ = CsvEncoding::kUtf8WithBom;
    text_.remove_prefix(3);
    if (const int32_t line = FirstLineNotUtf8(text_)) {
      Fail(line, "line " + std::to_string(line) +
                     " is not valid UTF-8, though the file begins with a UTF-8 byte-order mark");
      return;
    }
  } else if (text_.substr(0, 2) == "\xFF\xFE" || text_.substr(0, 2) == "\xFE\xFF") {
    Fail(0, "the file is in UTF-16; save it as CSV in UTF-8");
    return;
  } else if (!IsValidUtf8(text_)) {
    // All of it Windows-1252 when no line holds UTF-8 beyond ASCII,
    // otherwise line by line.
    std::vector<bool> notUtf8;
    bool utf8Beyond = false;
    for (size_t at = 0; at < text_.size();) {
      const size_t end = LineEnd(text_, at);
      const std::string_view line = text_.substr(at, end - at);
      const bool valid = IsValidUtf8(line);
      utf8Beyond = utf8Beyond || (valid && std::any_of(line.begin(), line.end(), [](char c) {
                                    return static_cast<uint8_t>(c) >= 0x80;
                                  }));
      notUtf8.push_back(!valid);
      at = NextLine(text_, end);
    }
    if (!utf8Beyond) {
      encoding_ = CsvEncoding::kWindows1252;
    } else {
      encoding_ = CsvEncoding::kUtf8AndWindows1252;
      windows1252_.assign(1, false);  // there is no line 0
      windows1252_.insert(windows1252_.end(), notUtf8.begin(), notUtf8.end());
      for (size_t line = 1; line < windows1252_.size(); ++line) {
        if (windows1252_[line] && windows1252Lines_++ == 0)
          firstWindows1252Line_ = static_cast<int32_t>(line);
      }
    }
  }
  separator_ = DetectSeparator(text_);
  decodeLine_ = Windows1252Line(1);
}

size_t CsvReader::MostRows() const {
  // Every row but the last ends in a line break; CR LF counts twice here.
  return CountOf(text_, '\n') + CountOf(text_, '\r') + 1;
}

bool CsvReader::Windows1252Line(int32_t line) const {
  if (encoding_ == CsvEncoding::kWindows1252) return true;
  return static_cast<size_t>(line) < windows1252_.size() && windows1252_[line];
}

void CsvReader::AppendBytes(std::string& out, std::string_view bytes) const {
  if (!decodeLine_) {
    out.append(bytes);
  } else {
    AppendWindows1252(out, bytes);
  }
}

void CsvReader::Fail(int32_t line, std::string text) {
  error_ = std::move(text);
  errorLine_ = line;
  at_ = text_.size();
}

bool CsvReader::Next(CsvRow* row) {
  row->text.clear();
  row->cells.clear();
  if (!error_.empty()) return false;
  const std::string_view text = text_;
  const char separator = separator_;
  const size_t n = text.size();
  size_t i = at_;
  const auto newLine = [this] { decodeLine_ = Windows1252Line(++line_); };
  // A line with nothing on it is passed over.
  while (i < n && (text[i] == '\n' || text[i] == '\r')) {
    i += (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
    newLine();
  }
  if (i >= n) {
    at_ = n;
    return false;
  }
  std::string& out = row->text;
  for (;;) {
    CsvRow::Cell cell;
    cell.at = static_cast<uint32_t>(out.size());
    cell.line = line_;
    if (i < n && text[i] == '"') {
      const int32_t opened = line_;
      ++i;
      for (;;) {
        // The run up to the next quote or line break, as it is.
        size_t end = i;
        while (end < n && text[end] != '"' && text[end] != '\n' && text[end] != '\r') ++end;
        AppendBytes(out, text.substr(i, end - i));
        i = end;
        if (i >= n) {
          Fail(opened,
               "a quoted field that begins on line " + std::to_string(opened) + " is not closed");
          return false;
        }
        const char c = text[i];
        if (c == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            out += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        // Line breaks inside quotes are part of the value, as they are.
        out += c;
        ++i;
        if (c == '\n' || !(i < n && text[i] == '\n')) newLine();
      }
      if (i < n && text[i] != separator && text[i] != '\n' && text[i] != '\r') {
        Fail(line_, "line " + std::to_string(line_) + ": text follows the closing quote");
        return false;
      }
    } else {
      const size_t start = i;
      while (i < n && text[i] != separator && text[i] != '\n' && text[i] != '\r') ++i;
      AppendBytes(out, text.substr(start, i - start));
    }
    cell.size = static_cast<uint32_t>(out.size() - cell.at);
    row->cells.push_back(cell);
    if (i < n && text[i] == separator) {
      ++i;
      continue;
    }
    break;  // end of line or of file
  }
  at_ = i;
  return true;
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
