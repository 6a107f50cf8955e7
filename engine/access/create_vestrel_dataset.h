// TCreateVestrelDataSet: creates a new, empty table file from field-definition
// lines (name;type;width;decimals) for the table a bound dataset names, asks
// before it replaces an existing file, and opens the dataset on the new table.
// The question goes to OnQuestion, or to the process-wide question hook that
// the application answers with a message box; with neither, the answer is
// Cancel, so nothing is ever replaced unasked. User-interface thread only.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dataset/database_error.h"
#include "engine/access/field_lines.h"
#include "engine/access/vestrel_types.h"
#include "engine/dbf/table_backup.h"

namespace vestrel {

class TVestrelDataSet;

// Asks `text` under `caption` with the buttons OK and Cancel; true for OK.
using TQuestionHook = std::function<bool(const std::string& text, const std::string& caption)>;

// The application's message box for the components' questions.
void SetQuestionHook(TQuestionHook hook);
const TQuestionHook& QuestionHook();

inline constexpr char kOverwriteQuestion[] = "Table exists.  Do you want to overwrite?";
inline constexpr char kOverwriteCaption[] = "Warning";

inline constexpr char kFieldListInvalid[] = "Field list is invalid";

// The refusal of a field list: the message "Field list is invalid", and the
// line at fault and why, for a caller that can say where that line came from.
class EFieldListInvalid : public dataset::EDatabaseError {
 public:
  explicit EFieldListInvalid(FieldListCheck fault)
      : dataset::EDatabaseError(kFieldListInvalid), check(std::move(fault)) {}
  FieldListCheck check;
};

class TCreateVestrelDataSet {
 public:
  // Overwrite an existing table file without asking.
  bool AutoOverwrite = false;
  // One field definition a line; assigning a list copies its lines.
  std::vector<std::string> CreateFields;
  // The dataset whose DatabaseName and TableName name the file; not owned.
  TVestrelDataSet* DBFTable = nullptr;
  TgsDBFTypes DBFType = TgsDBFTypes::DBaseIII;
  // The code page the new table declares in its language driver byte, and
  // so the page its text is kept in: 437 (DOS), 1252 (Windows Western) or
  // another page that has a language driver id.
  int CodePage = 437;
  // Answers the overwrite question for this component; QuestionHook() when
  // empty.
  TQuestionHook OnQuestion;
  // What the last Execute kept of the table it replaced: the old table as
  // <name>.bak and its memo file as <name>.tbk; empty names when it replaced
  // none.
  TableBackup Backup;

  // Creates the table and opens DBFTable on it; true when the file was
  // created. Raises EDatabaseError "A table is not assigned", "Cannot
  // perform this operation on an open table", "Code page N cannot be
  // declared in a table" and EFieldListInvalid (nothing asked or touched):
  // the whole list is checked before the overwrite question, so that the
  // user is never asked about a table that would not be made. Cancel to the
  // question answers false. An existing table is backed up (Backup) before
  // it is emptied; a backup that cannot be made whole, or a table that
  // another program has open (32), is reported through the engine's error
  // routine with the file at fault, and the table is left as it was. A file
  // the engine cannot create raises the engine's error.
  bool Execute();
};

}  // namespace vestrel
