#include "products/csv_import.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>

#include "dataset/field.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/dbf_numbers.h"
#include "platform/code_pages.h"
#include "platform/utf8.h"
#include "products/character_refusal.h"
#include "products/csv_fields.h"
#include "products/lock_conflict.h"

namespace wareloom {
namespace {

std::string Quoted(std::string_view value) {
  constexpr size_t kShown = 40;
  std::string s = "\"";
  // Cut on a character boundary.
  size_t end = value.size();
  if (end > kShown) {
    end = kShown;
    while (end > 0 && (static_cast<uint8_t>(value[end]) & 0xC0) == 0x80) --end;
  }
  s.append(value.substr(0, end));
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
  explicit FieldEncoder(int page) : page_(page) {
    for (int c = 0; c < 128; ++c)
      ascii_[c] = platform::CodePageByte(page, static_cast<char32_t>(c));
  }

  // Writes `value` into `out` (field.width bytes, already the blank value);
  // false with `why` set when it cannot be stored.
  bool Encode(const CsvField& field, std::string_view value, uint8_t* out, std::string* why) {
    switch (field.type) {
      case 'C':
        return Text(field, value, out, why);
      case 'N':
      case 'F':
        return Number(field, value, out, why);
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

  static bool Number(const CsvField& field, std::string_view value, uint8_t* out,
                     std::string* why) {
    value = Trimmed(value);
    std::fill_n(out, field.width, ' ');
    if (value.empty()) return true;
    std::string text(value);
    // A decimal comma, as spreadsheets of many countries write numbers.
    if (text.find('.') == std::string::npos) std::replace(text.begin(), text.end(), ',', '.');
    long double number = 0;
    if (!vestrel::ParseDbfNumber(text, &number)) {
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
    return true;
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
      const int year = std::stoi(digits.substr(0, 4));
      const int month = std::stoi(digits.substr(4, 2));
      const int day = std::stoi(digits.substr(6, 2));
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
  plan.problems.push_back({line, column, where.empty() ? text : where + ": " + text});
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

  const CsvTable csv = ReadCsv(bytes);
  plan.encoding = csv.encoding;
  plan.separator = csv.separator;
  if (!csv.error.empty()) {
    AddProblem(plan, 0, 0, csv.error);
    return plan;
  }
  if (csv.RowCount() == 0) {
    AddProblem(plan, 0, 0, "the file is empty: its first line must name the columns");
    return plan;
  }

  // The header: each column to the field of its name.
  constexpr int32_t kUnnamed = -2;
  const size_t columns = csv.CellCount(0);
  std::vector<int32_t> columnField(columns, -1);
  for (size_t c = 0; c < columns; ++c) {
    const std::string_view name = Trimmed(csv.Value(0, c));
    int32_t found = -1;
    for (size_t f = 0; f < layout.fields.size(); ++f) {
      if (dataset::SameText(name, layout.fields[f].name)) found = static_cast<int32_t>(f);
    }
    const int32_t line = csv.CellAt(0, c).line;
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
      plan.notes.push_back("field " + layout.fields[f].name +
                           " has no column in the file: it is left blank");
  }

  // Every row, checked and turned into its record.
  const std::vector<uint8_t> blank = BlankRecord(layout);
  const size_t length = blank.size() > 0 ? blank.size() - 1 : 0;
  const size_t rows = csv.RowCount() - 1;
  plan.records.resize(rows * length);
  FieldEncoder encoder(layout.page);
  std::string why;
  for (size_t r = 0; r < rows; ++r) {
    const size_t row = r + 1;
    uint8_t* record = plan.records.data() + r * length;
    // The record buffer's byte 0 is the deletion mark, which the append
    // writes; the plan keeps the bytes after it.
    std::memcpy(record, blank.data() + 1, length);
    if (csv.CellCount(row) != columns) {
      AddProblem(plan, csv.CellAt(row, 0).line, 0,
                 "the row has " + std::to_string(csv.CellCount(row)) +
                     (csv.CellCount(row) == 1 ? " field" : " fields") + "; the header line names " +
                     std::to_string(columns));
      continue;
    }
    for (size_t c = 0; c < columns; ++c) {
      const int32_t f = columnField[c];
      if (f == kUnnamed && !Trimmed(csv.Value(row, c)).empty()) {
        // Spreadsheets may end each line with an empty column of their own;
        // one that holds a value is data without a field.
        AddProblem(plan, csv.CellAt(row, c).line, static_cast<int32_t>(c + 1),
                   "a value in a column without a name, which matches no field of the table");
      }
      if (f < 0) continue;
      const CsvField& field = layout.fields[static_cast<size_t>(f)];
      const CsvTable::Cell& cell = csv.CellAt(row, c);
      if (!encoder.Encode(field, csv.Value(cell), record + field.offset - 1, &why))
        AddProblem(plan, cell.line, static_cast<int32_t>(c + 1), why, field.name);
    }
  }
  plan.rowCount = static_cast<int32_t>(rows);

  std::vector<uint8_t> stored(blank.size(), ' ');
  for (size_t r = 0; r < rows && r < static_cast<size_t>(kPreviewRows); ++r) {
    std::memcpy(stored.data() + 1, plan.records.data() + r * length, length);
    std::vector<std::string> values;
    for (const CsvField& f : layout.fields) values.push_back(CsvValueOf(layout, f, stored.data()));
    plan.preview.push_back(std::move(values));
  }
  if (!plan.Ready()) plan.records.clear();
  return plan;
}

ImportPlan PlanImportFile(vestrel::TVestrelDataSet& table, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    ImportPlan plan;
    plan.fileName = path;
    AddProblem(plan, 0, 0, "cannot read " + path);
    return plan;
  }
  return PlanImport(table, bytes, path);
}

namespace {

// Holds the table lock from LockTable to its end; released quietly when an
// exception passes (a second report cannot be raised while one unwinds).
class TableLock {
 public:
  explicit TableLock(vestrel::DbfFile& file) : file_(file) {}
  ~TableLock() {
    if (!held_) return;
    ++file_.reportSuppress;
    file_.ReleaseLock();
    --file_.reportSuppress;
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
  bool Take() { return held_ = file_.LockTable(); }
  bool Release() {
    held_ = false;
    return file_.ReleaseLock();
  }

 private:
  vestrel::DbfFile& file_;
  bool held_ = false;
};

// Taken under the table lock before the first append: the file's size, its
// header and the bytes past its last record (the end mark, and what a killed
// program may have left). Unless kept, puts all of them back under the lock
// (the size first, then the bytes), and the table object's count, position
// and state, so a cancelled or failed import leaves the file byte for byte as
// it was. The engine undoes a single failed append the same way.
class UndoImportUnlessKept {
 public:
  explicit UndoImportUnlessKept(vestrel::DbfFile& file)
      : file_(file),
        count_(file.recordCount),
        current_(file.currentRecord),
        state_(file.state),
        eof_(file.EndFlag),
        bof_(file.BeginFlag) {
    std::memcpy(image_, file.headerImage, sizeof image_);
    ++file_.reportSuppress;
    size_ = file_.vestrel::DiskFile::FileSize();
    end_ = file_.headerLength + count_ * file_.recordLength;
    if (size_ >= 0 && !file_.vestrel::DiskFile::Read(0, header_, sizeof header_)) size_ = -1;
    if (size_ > end_) {
      tail_.resize(static_cast<size_t>(size_ - end_));
      if (!file_.vestrel::DiskFile::Read(end_, tail_.data(), static_cast<int32_t>(tail_.size())))
        size_ = -1;
    }
    --file_.reportSuppress;
  }
  ~UndoImportUnlessKept() {
    if (!keep_) Undo();
  }
  UndoImportUnlessKept(const UndoImportUnlessKept&) = delete;
  UndoImportUnlessKept& operator=(const UndoImportUnlessKept&) = delete;

  // False when the table could not be read at the start: nothing may be
  // written then, since nothing could be put back.
  bool Known() const { return size_ >= 0; }
  void Keep() { keep_ = true; }
  void Undo() {
    keep_ = true;
    if (size_ < 0) return;
    ++file_.reportSuppress;
    const int32_t code = file_.lastError;
    file_.CutBack(std::max(size_, end_));
    if (!tail_.empty()) file_.Write(end_, tail_.data(), static_cast<int32_t>(tail_.size()));
    uint8_t now[32];
    if (!file_.vestrel::DiskFile::Read(0, now, sizeof now) ||
        std::memcmp(now, header_, sizeof now) != 0)
      file_.Write(0, header_, sizeof header_);
    file_.lastError = code;
    --file_.reportSuppress;
    file_.recordCount = count_;
    file_.currentRecord = current_;
    file_.state = state_;
    file_.EndFlag = eof_;
    file_.BeginFlag = bof_;
    std::memcpy(file_.headerImage, image_, sizeof image_);
  }

 private:
  vestrel::DbfFile& file_;
  int32_t count_;
  int32_t current_;
  uint8_t state_;
  bool eof_;
  bool bof_;
  uint8_t image_[32];
  uint8_t header_[32] = {};
  int32_t size_ = -1;
  int32_t end_ = 0;
  std::vector<uint8_t> tail_;
  bool keep_ = false;
};

constexpr int32_t kProgressStep = 500;
constexpr char kUnchanged[] = "Nothing was imported: the table is as it was.";

ImportResult AppendRows(vestrel::TVestrelDataSet& table, const ImportPlan& plan,
                        const ImportProgress& progress) {
  vestrel::DatasetTable* t = table.Table();
  const size_t length = static_cast<size_t>(plan.recordLength - 1);
  ImportResult result;
  TableLock lock(*t);
  if (!lock.Take()) throw EImportError("The table could not be locked. " + std::string(kUnchanged));
  {
    UndoImportUnlessKept undo(*t);
    if (!undo.Known())
      throw EImportError("The table could not be read. " + std::string(kUnchanged));
    for (int32_t i = 0; i < plan.rowCount; ++i) {
      if (progress && i % kProgressStep == 0 && !progress(i, plan.rowCount)) {
        result.cancelled = true;
        break;
      }
      std::memcpy(t->recordBuffer.data() + 1, plan.records.data() + static_cast<size_t>(i) * length,
                  length);
      if (!t->AppendRecord())
        throw EImportError(std::string("A record could not be written. ") + kUnchanged);
    }
    if (result.cancelled) {
      undo.Undo();
    } else {
      // The one header write, still under the lock and still undone when it
      // fails: the count of every new record, or of none.
      if (!t->WriteHeader(false) || t->state != vestrel::kDbfOpen)
        throw EImportError(std::string("The table's header could not be written. ") + kUnchanged);
      undo.Keep();
      result.appended = plan.rowCount;
      if (progress) progress(plan.rowCount, plan.rowCount);
    }
  }
  lock.Release();
  return result;
}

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
  try {
    result = AppendRows(table, plan, progress);
  } catch (const EImportError&) {
    throw;
  } catch (const std::exception& error) {
    // The engine's report (a lock held elsewhere, a full disk), raised by the
    // dataset after the undo above has run.
    throw EImportError(InWords(error.what()) + "\n" + kUnchanged);
  }
  // The dataset reads the table again, on its last record.
  table.Last();
  return result;
}

}  // namespace wareloom
