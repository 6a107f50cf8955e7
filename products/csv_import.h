// CSV import into the product table: a plan made from the file and the open
// dataset (columns matched to fields, every row checked and turned into the
// record bytes it will be stored as), and its execution, which appends all
// rows as one batch of the table engine (one table lock; when it is
// cancelled or fails, the table is put back to exactly what it was). No Qt: the
// product window's preview dialog and wareloom-cli show what the plan holds.
//
// Nothing is written while the plan has problems. The execution takes the
// table lock of the dataset's table (other programs' appends and locks wait
// or fail meanwhile) and writes the header once, at the end, so a program
// that reads the header's record count sees all the rows or none.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "products/csv_text.h"

namespace vestrel {
class TVestrelDataSet;
}

namespace wareloom {

// A refused or failed import; its message says what and that the table is
// as it was.
class EImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ImportProblem {
  int32_t line = 0;    // line of the file, from 1; 0 for the file as a whole
  int32_t column = 0;  // column of the file, from 1; 0 for none
  // UTF-8, with its line and column in front; control characters of the
  // file as escapes (\x1B, \r), as in every text of the plan.
  std::string text;
};

struct ImportPlan {
  std::string fileName;  // as given, for messages
  CsvEncoding encoding = CsvEncoding::kUtf8;
  char separator = ',';
  int32_t rowCount = 0;
  // The table's field names, in table order, and for each the file column
  // (from 1) it takes its value from, 0 when none.
  std::vector<std::string> fieldNames;
  std::vector<int32_t> fieldColumn;
  // Nothing is imported while there is one. At most kMaxListedProblems are
  // kept; problemCount counts them all.
  std::vector<ImportProblem> problems;
  int32_t problemCount = 0;
  // Said to the user without stopping the import: fields that no column
  // fills (left blank), lines read as Windows-1252 in a UTF-8 file, numbers
  // rounded to their field's decimals.
  std::vector<std::string> notes;
  // The numbers stored with fewer decimals than the file gives them.
  int32_t roundedCount = 0;
  // The first rows as they will be stored (UTF-8, trailing blanks dropped),
  // one value per field.
  std::vector<std::vector<std::string>> preview;

  // For the execution: the table's structure when the plan was made, and
  // the rows' record bytes (recordLength - 1 each, without the deletion
  // mark), back to back; none when there are problems. They are all the
  // plan holds of the file, which is read row by row.
  std::string structure;
  int32_t recordLength = 0;
  std::vector<uint8_t> records;

  bool Ready() const { return problems.empty(); }
  // The problems, one per line, and the "... more" line when some are not
  // kept.
  std::string ProblemText() const;
};

inline constexpr int32_t kMaxListedProblems = 100;
inline constexpr int32_t kPreviewRows = 10;

// Makes the plan for CSV `bytes` and the dataset's table (opened when it is
// not active). Never writes. A dataset that cannot be opened raises its
// error.
ImportPlan PlanImport(vestrel::TVestrelDataSet& table, std::string_view bytes,
                      const std::string& fileName);
// The same for a file, read whole; a path that cannot be read, is no regular
// file (a folder, device, pipe or socket, none of which is read) or is larger
// than a table can hold is a problem of the plan that says which.
ImportPlan PlanImportFile(vestrel::TVestrelDataSet& table, const std::string& path);

// Asked during the execution with the rows written so far and the total;
// false cancels the import.
using ImportProgress = std::function<bool(int32_t done, int32_t total)>;

struct ImportResult {
  int32_t appended = 0;  // 0 when cancelled
  bool cancelled = false;
};

// Appends the plan's rows to the dataset's table through its table handler,
// under one table lock, asking `progress` (may be empty) every few hundred
// rows; afterwards the dataset is on the last record. Cancelled: the table
// is cut back to what it was and the answer says so. Raises EImportError,
// with the table as it was, when the plan has problems, the table changed
// since the plan, it is read-only, or the lock or a write fails (its message
// then holds the engine's report).
// REQUIRES: `plan` made by PlanImport for this dataset.
ImportResult RunImport(vestrel::TVestrelDataSet& table, const ImportPlan& plan,
                       const ImportProgress& progress);

}  // namespace wareloom
