// CSV text as spreadsheet programs save it (RFC 4180): fields separated by
// commas or semicolons, quoted fields that hold separators, doubled quotes
// and line breaks, and the encodings those programs write (UTF-8 with or
// without a byte-order mark, or Windows-1252). Reading turns a file's bytes
// into rows of UTF-8 cells with the line each starts on, one row at a time;
// writing quotes a value where RFC 4180 requires it. Plain C++, no Qt: the
// import, the export and their tests use it directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wareloom {

// kUtf8AndWindows1252: lines in UTF-8 and lines in Windows-1252, each line
// read in its own (a UTF-8 file into which a line or value was pasted from
// elsewhere).
enum class CsvEncoding { kUtf8, kUtf8WithBom, kWindows1252, kUtf8AndWindows1252 };

// "UTF-8", "UTF-8 with byte-order mark", "Windows-1252",
// "UTF-8 and Windows-1252".
const char* CsvEncodingName(CsvEncoding encoding);

// One row of a file: its cell values, UTF-8 and unquoted, back to back in
// `text`, and the line of the file on which each starts (from 1).
struct CsvRow {
  struct Cell {
    uint32_t at = 0;    // in text
    uint32_t size = 0;  // bytes
    int32_t line = 0;
  };
  std::string text;
  std::vector<Cell> cells;

  size_t CellCount() const { return cells.size(); }
  std::string_view Value(size_t column) const {
    return std::string_view(text).substr(cells[column].at, cells[column].size);
  }
  int32_t Line(size_t column) const { return cells[column].line; }
};

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Reads a file's bytes row by row, so that no more than one row is held
// beside the bytes themselves. The encoding, known before the first row: a
// UTF-8 byte-order mark (then a line that is not valid UTF-8 is an error
// naming it), else UTF-8 when the bytes are valid UTF-8, else Windows-1252
// when no line holds UTF-8 beyond ASCII; otherwise each line is read in its
// own: UTF-8 when it is valid UTF-8, Windows-1252 when it is not, so that no
// line is read in the other's encoding (a UTF-8 "é" never becomes "Ã©").
// Lines are the file's lines, as the cells count them. The separator is the
// one of comma and semicolon that the header line (outside quotes) holds
// more often; comma when neither. Line breaks are CR LF, LF or CR; a line
// with nothing on it (outside quotes) is no row. A file that is empty (or a
// byte-order mark alone) gives no rows and no error. A quoted field that is
// never closed, or text after a closing quote, ends the reading with an
// error; nothing of such a file is to be used. The bytes must outlive the
// reader.
class CsvReader {
 public:
  explicit CsvReader(std::string_view bytes);

  CsvEncoding encoding() const { return encoding_; }
  char separator() const { return separator_; }
  // Empty while the file reads; otherwise why not (and the line, 0 for the
  // whole file). An error of the whole file is known from the start.
  const std::string& error() const { return error_; }
  int32_t errorLine() const { return errorLine_; }
  // The lines read as Windows-1252 in a file of kUtf8AndWindows1252, and the
  // first of them, known from the start.
  int32_t windows1252Lines() const { return windows1252Lines_; }
  int32_t firstWindows1252Line() const { return firstWindows1252Line_; }
  // At least as many as the rows the file holds (from its line breaks).
  size_t MostRows() const;

  // The next row (the header line first) into `row`; false at the end of
  // the file and at an error.
  bool Next(CsvRow* row);

 private:
  // Whether the bytes of `line` are read as Windows-1252.
  bool Windows1252Line(int32_t line) const;
  void AppendBytes(std::string& out, std::string_view bytes) const;
  void Fail(int32_t line, std::string text);

  std::string_view text_;  // after a byte-order mark
  size_t at_ = 0;
  int32_t line_ = 1;
  CsvEncoding encoding_ = CsvEncoding::kUtf8;
  char separator_ = ',';
  std::string error_;
  int32_t errorLine_ = 0;
  int32_t windows1252Lines_ = 0;
  int32_t firstWindows1252Line_ = 0;
  // For kUtf8AndWindows1252: whether each line (from 1) is Windows-1252.
  std::vector<bool> windows1252_;
  bool decodeLine_ = false;  // whether the current line is read as Windows-1252
};

// Appends `value` (UTF-8) as one CSV field: quoted, with its quotes doubled,
// when it holds the separator, a quote, a line break or a blank at either
// end (which spreadsheet programs would otherwise drop); as it is otherwise.
void AppendCsvField(std::string& out, std::string_view value, char separator);

// The next character of valid UTF-8 `text` at `*at`, which moves past it.
char32_t NextUtf8(std::string_view text, size_t* at);

}  // namespace wareloom
