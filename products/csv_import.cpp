#include "products/csv_import.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "dataset/field.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/dbf_batch_append.h"
#include "engine/dbf/dbf_numbers.h"
#include "platform/code_pages.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/utf8.h"
#include "products/character_refusal.h"
#include "products/csv_fields.h"
#include "products/csv_number.h"
#include "products/engine_error_words.h"

namespace wareloom {
namespace {

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// `text` (UTF-8) with every control character written as an escape (\r, \n,
// \t, \x1B; U+0080 to U+009F as \u0085; a byte that is no UTF-8 as \xFF),
// so that a message shows it and no terminal acts on it. Escapes hold no
// control character, so escaping twice changes nothing.
std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    size_t length = platform::DecodeUtf8(text, i, &c);
    char escape[8];
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<uint8_t>(text[i]));
      out += escape;
      ++i;
      continue;
    }
    if (!IsControl(c)) {
      out.append(text.substr(i, length));
    } else if (c == '\r' || c == '\n' || c == '\t') {
      out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\t";
    } else {
      std::snprintf(escape, sizeof escape, c < 0x80 ? "\\x%02X" : "\\u%04X",
                    static_cast<unsigned>(c));
      out += escape;
    }
    i += length;
  }
  return out;
}

// A value for a message, in quotes, cut after 40 characters.
std::string Quoted(std::string_view value) {
  constexpr size_t kShown = 40;
  size_t end = 0;
  for (size_t shown = 0; end < value.size() && shown < kShown; ++shown) NextUtf8(value, &end);
  std::string s = "\"" + EscapeControls(value.substr(0, end));
  if (end < value.size()) s += "...";
  return s + "\"";
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Turns CSV values into the bytes of one field, or says why not.
class FieldEncoder {
 public:
  // `separator`: the file's, which tells how its numbers are written.
  FieldEncoder(int page, char separator) : page_(page), separator_(separator) {
    for (int c = 0; c < 128; ++c)
      ascii_[c] = platform::CodePageByte(page, static_cast<char32_t>(c));
  }

  // Writes `value` into `out` (field.width bytes, already the blank value);
  // false with `why` set when it cannot be stored. `*rounded` is set when a
  // number has more decimals than its field keeps.
  bool Encode(const CsvField& field, std::string_view value, uint8_t* out, std::string* why,
              bool* rounded) {
    *rounded = false;
    switch (field.type) {
      case 'C':
        return Text(field, value, out, why);
      case 'N':
      case 'F':
        return Number(field, value, out, why, rounded);
      case 'D':
        return Date(field, value, out, why);
      default:
        return Logical(value, out, why);
    }
  }

 private:
  bool Text(const CsvField& field, std::string_view value, uint8_t* out, std::string* why) {
    // Trailing blanks are the field's padding: they are not counted.
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    const size_t width = static_cast<size_t>(field.width);
    if (page_ == platform::kCodePageUtf8) {
      if (value.find('\0') != std::string_view::npos) {
        *why = CharacterRefusal(0, page_);
        return false;
      }
      if (value.size() > width) {
        *why = Quoted(value) + " is " + std::to_string(value.size()) +
               " bytes long in UTF-8; field " + field.name + " holds " + std::to_string(width);
        return false;
      }
      std::memcpy(out, value.data(), value.size());
      return true;
    }
    size_t length = 0, characters = 0;
    bool fits = true;
    for (size_t i = 0; i < value.size();) {
      const uint8_t b = static_cast<uint8_t>(value[i]);
      int byte;
      char32_t c = b;
      if (b < 0x80) {
        byte = ascii_[b];
        ++i;
      } else {
        c = NextUtf8(value, &i);
        byte = platform::CodePageByte(page_, c);
      }
      if (byte < 0 || c == 0) {
        *why = CharacterRefusal(c, page_);
        return false;
      }
      ++characters;
      if (length < width) {
        out[length++] = static_cast<uint8_t>(byte);
      } else {
        fits = false;
      }
    }
    if (!fits) {
      *why = Quoted(value) + " is " + std::to_string(characters) + " characters long; field " +
             field.name + " holds " + std::to_string(width);
      return false;
    }
    return true;
  }

  bool Number(const CsvField& field, std::string_view value, uint8_t* out, std::string* why,
              bool* rounded) {
    value = Trimmed(value);
    std::fill_n(out, field.width, ' ');
    if (value.empty()) return true;
    const CsvNumber read = ReadCsvNumber(value, separator_);
    if (read.form == CsvNumber::kAmbiguous) {
      const bool comma = value.find(',') != std::string_view::npos;
      *why = Quoted(value) + " is ambiguous, a thousands separator or a decimal " +
             (comma ? "comma" : "point") + ": write " + read.asThousands + " or " + read.asDecimal;
      return false;
    }
    long double number = 0;
    if (read.form != CsvNumber::kNumber || !vestrel::ParseDbfNumber(read.text, &number)) {
      *why = Quoted(value) + " is not a number";
      return false;
    }
    const std::string stored = vestrel::FormatDbfNumber(number, field.decimals);
    if (stored.size() > static_cast<size_t>(field.width)) {
      *why = Quoted(value) + " needs " + std::to_string(stored.size()) + " characters; field " +
             field.name + " holds " + std::to_string(field.width);
      return false;
    }
    std::memcpy(out + field.width - static_cast<int32_t>(stored.size()), stored.data(),
                stored.size());
    *rounded = Rounded(read.text, number, stored, field.decimals);
    return true;
  }

  // Whether `stored` (`number` with `decimals`) leaves out digits of `text`,
  // the number as read: decimals past the field's that are not 0.
  static bool Rounded(const std::string& text, long double number, const std::string& stored,
                      int32_t decimals) {
    if (text.find_first_of("eE") != std::string::npos) {
      long double back = 0;
      return !vestrel::ParseDbfNumber(stored, &back) || back != number;
    }
    const size_t point = text.find('.');
    if (point == std::string::npos) return false;
    const size_t last = text.find_last_not_of('0');
    return last != std::string::npos && last > point &&
           last - point > static_cast<size_t>(decimals);
  }

  static bool Date(const CsvField& field, std::string_view value, uint8_t* out, std::string* why) {
    value = Trimmed(value);
    std::fill_n(out, field.width, ' ');
    if (value.empty()) return true;
    std::string digits;
    if (value.size() == 10 && value[4] == '-' && value[7] == '-') {
      digits.append(value.substr(0, 4)).append(value.substr(5, 2)).append(value.substr(8, 2));
    } else {
      digits = std::string(value);
    }
    bool valid = digits.size() == 8 && digits.find_first_not_of("0123456789") == std::string::npos;
    if (valid) {
      const auto number = [&digits](size_t at, size_t count) {
        int n = 0;
        for (size_t i = at; i < at + count; ++i) n = n * 10 + (digits[i] - '0');
        return n;
      };
      const int year = number(0, 4);
      const int month = number(4, 2);
      const int day = number(6, 2);
      static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      valid = year >= 1 && month >= 1 && month <= 12 && day >= 1 &&
              day <= (month == 2 && !leap ? 28 : kDays[month - 1]);
    }
    if (!valid || field.width < 8) {
      *why = Quoted(value) + " is not a date (YYYY-MM-DD)";
      return false;
    }
    std::memcpy(out, digits.data(), 8);
    return true;
  }

  static bool Logical(std::string_view value, uint8_t* out, std::string* why) {
    value = Trimmed(value);
    char letter = ' ';
    if (value.size() == 1 && std::strchr("TtFfYyNn?", value[0]) != nullptr) {
      letter = value[0];
    } else if (dataset::SameText(value, "TRUE") || dataset::SameText(value, "YES")) {
      letter = 'T';
    } else if (dataset::SameText(value, "FALSE") || dataset::SameText(value, "NO")) {
      letter = 'F';
    } else if (!value.empty()) {
      *why = Quoted(value) + " is not a logical value (T or F)";
      return false;
    }
    out[0] = static_cast<uint8_t>(letter);
    return true;
  }

  int page_;
  char separator_;
  int ascii_[128];
};

void AddProblem(ImportPlan& plan, int32_t line, int32_t column, std::string text,
                std::string_view field = {}) {
  ++plan.problemCount;
  if (plan.problems.size() >= static_cast<size_t>(kMaxListedProblems)) return;
  std::string where;
  if (line > 0) where = "line " + std::to_string(line);
  if (column > 0)
    where += (where.empty() ? "" : ", ") + std::string("column ") + std::to_string(column);
  if (!field.empty()) where += " (" + std::string(field) + ")";
  plan.problems.push_back(
      {line, column, EscapeControls(where.empty() ? text : where + ": " + text)});
}

void AddNote(ImportPlan& plan, const std::string& text) {
  plan.notes.push_back(EscapeControls(text));
}

// The record of a new row before its values: blanks, and numbers at zero as
// the table gives a new record (a field too narrow for its zero stays blank).
std::vector<uint8_t> BlankRecord(const CsvTableLayout& layout) {
  std::vector<uint8_t> blank(static_cast<size_t>(layout.recordLength), ' ');
  for (const CsvField& f : layout.fields) {
    if (f.type != 'N' && f.type != 'F') continue;
    const std::string zero = vestrel::FormatDbfNumber(0, f.decimals);
    if (zero.size() <= static_cast<size_t>(f.width))
      std::memcpy(blank.data() + f.offset + f.width - static_cast<int32_t>(zero.size()),
                  zero.data(), zero.size());
  }
  return blank;
}

}  // namespace

std::string ImportPlan::ProblemText() const {
  std::string s;
  for (const ImportProblem& p : problems) s += p.text + "\n";
  if (problemCount > static_cast<int32_t>(problems.size()))
    s += "... and " + std::to_string(problemCount - static_cast<int32_t>(problems.size())) +
         " more problems\n";
  return s;
}

ImportPlan PlanImport(vestrel::TVestrelDataSet& table, std::string_view bytes,
                      const std::string& fileName) {
  ImportPlan plan;
  plan.fileName = fileName;
  if (!table.Active()) table.Open();
  const CsvTableLayout layout = LayoutOf(table);
  plan.structure = layout.Structure();
  plan.recordLength = layout.recordLength;
  for (const CsvField& f : layout.fields) plan.fieldNames.push_back(f.name);
  plan.fieldColumn.assign(layout.fields.size(), 0);
  if (!layout.unsupported.empty()) {
    AddProblem(plan, 0, 0, "the table cannot be imported into: " + layout.unsupported);
    return plan;
  }

  CsvReader csv(bytes);
  plan.encoding = csv.encoding();
  plan.separator = csv.separator();
  if (csv.windows1252Lines() > 0) {
    const int32_t more = csv.windows1252Lines() - 1;
    AddNote(plan,
            "line " + std::to_string(csv.firstWindows1252Line()) +
                " is not UTF-8 and is read as Windows-1252" +
                (more == 0 ? std::string()
                           : ", and so " + std::string(more == 1 ? "is " : "are ") +
                                 std::to_string(more) + " more line" + (more == 1 ? "" : "s")) +
                "; the other lines are UTF-8");
  }
  // A file that cannot be read is that one problem, wherever it shows: the
  // plan goes back to what it was before the rows were read.
  const ImportPlan unread = plan;
  const auto fileError = [&csv, &unread, &plan] {
    plan = unread;
    AddProblem(plan, 0, 0, csv.error());
  };
  CsvRow row;
  if (!csv.Next(&row)) {
    if (!csv.error().empty()) {
      fileError();
    } else {
      AddProblem(plan, 0, 0, "the file is empty: its first line must name the columns");
    }
    return plan;
  }

  // The header: each column to the field of its name.
  constexpr int32_t kUnnamed = -2;
  const size_t columns = row.CellCount();
  std::vector<int32_t> columnField(columns, -1);
  for (size_t c = 0; c < columns; ++c) {
    const std::string_view name = Trimmed(row.Value(c));
    int32_t found = -1;
    for (size_t f = 0; f < layout.fields.size(); ++f) {
      if (dataset::SameText(name, layout.fields[f].name)) found = static_cast<int32_t>(f);
    }
    const int32_t line = row.Line(c);
    const int32_t column = static_cast<int32_t>(c + 1);
    if (found < 0 && name.empty()) {
      columnField[c] = kUnnamed;  // a problem only when a row fills it
    } else if (found < 0) {
      AddProblem(plan, line, column, "column " + Quoted(name) + " matches no field of the table");
    } else if (plan.fieldColumn[static_cast<size_t>(found)] != 0) {
      AddProblem(plan, line, column,
                 "column " + Quoted(name) + " names field " + layout.fields[found].name +
                     ", as column " + std::to_string(plan.fieldColumn[static_cast<size_t>(found)]) +
                     " does");
    } else {
      plan.fieldColumn[static_cast<size_t>(found)] = column;
      columnField[c] = found;
    }
  }
  for (size_t f = 0; f < layout.fields.size(); ++f) {
    if (plan.fieldColumn[f] == 0)
      AddNote(plan,
              "field " + layout.fields[f].name + " has no column in the file: it is left blank");
  }

  // Every row, checked and turned into its record. The records are kept
  // while no row has a problem (the import needs them all, back to back);
  // after the first problem each row is only checked.
  const std::vector<uint8_t> blank = BlankRecord(layout);
  const size_t length = blank.size() > 0 ? blank.size() - 1 : 0;
  if (length > 0) {
    // Room for as many records as the file may hold rows, but no more than
    // a table can: memory that no record reaches is never used.
    constexpr size_t kMaxTableBytes = 0x7FFFFFFF;
    try {
      plan.records.reserve(std::min(csv.MostRows(), kMaxTableBytes / length) * length);
    } catch (const std::bad_alloc&) {
      // Grown as the rows come instead.
    }
  }
  std::vector<uint8_t> scratch(length);
  std::vector<uint8_t> stored(blank.size(), ' ');
  FieldEncoder encoder(layout.page, csv.separator());
  std::string why;
  bool rounded = false;
  std::string firstRounded;
  size_t rows = 0;
  while (csv.Next(&row)) {
    ++rows;
    uint8_t* record = scratch.data();
    if (plan.problemCount == 0) {
      plan.records.resize(plan.records.size() + length);
      record = plan.records.data() + plan.records.size() - length;
    }
    // The record buffer's byte 0 is the deletion mark, which the append
    // writes; the plan keeps the bytes after it.
    std::memcpy(record, blank.data() + 1, length);
    if (row.CellCount() != columns) {
      AddProblem(plan, row.Line(0), 0,
                 "the row has " + std::to_string(row.CellCount()) +
                     (row.CellCount() == 1 ? " field" : " fields") + "; the header line names " +
                     std::to_string(columns));
    } else {
      for (size_t c = 0; c < columns; ++c) {
        const int32_t f = columnField[c];
        if (f == kUnnamed && !Trimmed(row.Value(c)).empty()) {
          // Spreadsheets may end each line with an empty column of their own;
          // one that holds a value is data without a field.
          AddProblem(plan, row.Line(c), static_cast<int32_t>(c + 1),
                     "a value in a column without a name, which matches no field of the table");
        }
        if (f < 0) continue;
        const CsvField& field = layout.fields[static_cast<size_t>(f)];
        uint8_t* out = record + field.offset - 1;
        if (!encoder.Encode(field, row.Value(c), out, &why, &rounded)) {
          AddProblem(plan, row.Line(c), static_cast<int32_t>(c + 1), why, field.name);
        } else if (rounded && plan.roundedCount++ == 0) {
          std::string_view kept(reinterpret_cast<const char*>(out),
                                static_cast<size_t>(field.width));
          firstRounded = "line " + std::to_string(row.Line(c)) + ", column " +
                         std::to_string(c + 1) + " (" + field.name +
                         "): " + Quoted(Trimmed(row.Value(c))) + " is stored as " +
                         std::string(Trimmed(kept));
        }
      }
    }
    if (rows <= static_cast<size_t>(kPreviewRows)) {
      std::memcpy(stored.data() + 1, record, length);
      std::vector<std::string> values;
      for (const CsvField& f : layout.fields)
        values.push_back(CsvValueOf(layout, f, stored.data()));
      plan.preview.push_back(std::move(values));
    }
    if (plan.problemCount > 0 && plan.records.capacity() > 0)
      std::vector<uint8_t>().swap(plan.records);
  }
  if (!csv.error().empty()) {
    fileError();
    return plan;
  }
  plan.rowCount = static_cast<int32_t>(rows);
  if (plan.roundedCount > 0) {
    AddNote(plan, plan.roundedCount == 1
                      ? "1 number has more decimals than its field keeps and is rounded, as the "
                        "preview shows: " +
                            firstRounded
                      : std::to_string(plan.roundedCount) +
                            " numbers have more decimals than their fields keep and are rounded, "
                            "as the preview shows; the first: " +
                            firstRounded);
  }
  return plan;
}

ImportPlan PlanImportFile(vestrel::TVestrelDataSet& table, const std::string& path) {
  // A table's offsets are 32-bit: no file larger than this can go into one.
  constexpr uint64_t kMaxBytes = 0x7FFFFFFF;
  std::string bytes;
  platform::FileKind kind = platform::FileKind::kRegular;
  const int32_t code = platform::ReadRegularFile(path, kMaxBytes, &bytes, &kind);
  if (code == platform::kErrorSuccess) return PlanImport(table, bytes, path);
  std::string why;
  if (kind == platform::FileKind::kFolder) {
    why = path + " is a folder, not a CSV file";
  } else if (kind == platform::FileKind::kOther) {
    why = path + " is a device, pipe or socket, not a CSV file";
  } else if (code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound) {
    why = "there is no file " + path;
  } else if (code == platform::kErrorFileTooLarge) {
    why = path + " is larger than 2 GB, more than a table can hold";
  } else if (code == platform::kErrorAccessDenied) {
    why = path + " cannot be read: access is denied";
  } else {
    why = path + " cannot be read (error " + std::to_string(code) + ")";
  }
  ImportPlan plan;
  plan.fileName = path;
  AddProblem(plan, 0, 0, why);
  return plan;
}

namespace {

constexpr int32_t kProgressStep = 500;
constexpr char kUnchanged[] = "Nothing was imported: the table is as it was.";

}  // namespace

ImportResult RunImport(vestrel::TVestrelDataSet& table, const ImportPlan& plan,
                       const ImportProgress& progress) {
  if (!plan.Ready()) throw EImportError(plan.ProblemText() + kUnchanged);
  if (!table.Active()) table.Open();
  // A pending edit is posted (or dropped) first, as any move of the dataset
  // does; its record lock goes with it.
  table.CheckBrowseMode();
  if (LayoutOf(table).Structure() != plan.structure)
    throw EImportError(std::string("The table has changed since the file was read. ") + kUnchanged);
  if (table.ReadOnly())
    throw EImportError(std::string("The table is open without write access. ") + kUnchanged);
  if (plan.rowCount == 0) return {};

  ImportResult result;
  table.DisableControls();
  struct Enable {
    vestrel::TVestrelDataSet& table;
    ~Enable() { table.EnableControls(); }
  } enable{table};
  vestrel::BatchOutcome outcome;
  try {
    outcome = vestrel::AppendBatch(*table.Table(), plan.records.data(), plan.rowCount, progress,
                                   kProgressStep);
  } catch (const std::exception& error) {
    // The engine's report (a lock held elsewhere, a full disk), raised by the
    // dataset after the batch was taken back.
    throw EImportError(InWords(error.what()) + "\n" + kUnchanged);
  }
  if (outcome == vestrel::BatchOutcome::kFailed)
    throw EImportError(std::string("The records could not be written. ") + kUnchanged);
  if (outcome == vestrel::BatchOutcome::kCancelled) {
    result.cancelled = true;
  } else {
    result.appended = plan.rowCount;
    if (progress) progress(plan.rowCount, plan.rowCount);
  }
  // The dataset reads the table again, on its last record.
  table.Last();
  return result;
}

}  // namespace wareloom
