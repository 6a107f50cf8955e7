// CSV text as spreadsheet programs save it (RFC 4180): fields separated by
// commas or semicolons, quoted fields that hold separators, doubled quotes
// and line breaks, and the encodings those programs write (UTF-8 with or
// without a byte-order mark, or Windows-1252). Reading turns a file's bytes
// into UTF-8 cells with the line each starts on; writing quotes a value
// where RFC 4180 requires it. Plain C++, no Qt: the import, the export and
// their tests use it directly.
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

// A parsed file. Row 0 is the header line. Cell values are UTF-8, unquoted,
// back to back in `text`.
struct CsvTable {
  struct Cell {
    uint32_t at = 0;    // in text
    uint32_t size = 0;  // bytes
    int32_t line = 0;   // the line of the file on which the cell starts, from 1
  };

  CsvEncoding encoding = CsvEncoding::kUtf8;
  char separator = ',';
  std::string text;
  std::vector<Cell> cells;
  std::vector<uint32_t> rowStart;  // first cell of each row, then the cell count
  // Empty when the file was read; otherwise why not (and the line, 0 for the
  // whole file). Nothing of a file that cannot be read is used.
  std::string error;
  int32_t errorLine = 0;
  // The lines read as Windows-1252 in a file of kUtf8AndWindows1252, and the
  // first of them.
  int32_t windows1252Lines = 0;
  int32_t firstWindows1252Line = 0;

  size_t RowCount() const { return rowStart.empty() ? 0 : rowStart.size() - 1; }
  size_t CellCount(size_t row) const { return rowStart[row + 1] - rowStart[row]; }
  const Cell& CellAt(size_t row, size_t column) const { return cells[rowStart[row] + column]; }
  std::string_view Value(const Cell& cell) const {
    return std::string_view(text).substr(cell.at, cell.size);
  }
  std::string_view Value(size_t row, size_t column) const { return Value(CellAt(row, column)); }
};

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Reads a whole file's bytes. The encoding: a UTF-8 byte-order mark (then a
// line that is not valid UTF-8 is an error naming it), else UTF-8 when the
// bytes are valid UTF-8, else Windows-1252 when no line holds UTF-8 beyond
// ASCII; otherwise each line is read in its own: UTF-8 when it is valid
// UTF-8, Windows-1252 when it is not, so that no line is read in the other's
// encoding (a UTF-8 "é" never becomes "Ã©"). Lines are the file's lines, as
// the cells count them. The separator is
// the one of comma and semicolon that the header line (outside quotes) holds
// more often; comma when neither. Line breaks are CR LF, LF or CR; a line
// with nothing on it (outside quotes) is no row. A file that is empty (or a
// byte-order mark alone) gives no rows and no error.
CsvTable ReadCsv(std::string_view bytes);

// Appends `value` (UTF-8) as one CSV field: quoted, with its quotes doubled,
// when it holds the separator, a quote, a line break or a blank at either
// end (which spreadsheet programs would otherwise drop); as it is otherwise.
void AppendCsvField(std::string& out, std::string_view value, char separator);

// The next character of valid UTF-8 `text` at `*at`, which moves past it.
char32_t NextUtf8(std::string_view text, size_t* at);

}  // namespace wareloom
