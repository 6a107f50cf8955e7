// The product window's "Import..." and "Export..." commands: choose a file,
// then for an import read and check it, show the preview and, once the user
// confirms, append the rows with a progress bar (for large files) whose
// Cancel leaves the table as it was; for an export write the file. Errors
// go to the window's error prompt; nothing here raises. User-interface
// thread only.
#pragma once

#include <QString>
#include <functional>

#include "products/data_prompts.h"

class QWidget;

namespace vestrel {
class TVestrelDataSet;
}

namespace wareloom {

class TCsvImportDialog;

// Rows from which the import's progress bar moves and its Cancel is heeded.
inline constexpr int32_t kProgressFromRows = 2000;

// What the commands ask and say; each empty member is the standard dialog.
// Tests replace them.
struct CsvCommandHooks {
  // The file to read (save = false) or write (save = true); empty: none.
  std::function<QString(QWidget* parent, bool save)> chooseFile;
  // Shows the preview; true when the user chose Import.
  std::function<bool(TCsvImportDialog& dialog)> confirm;
  // "12 records imported", "12 records exported to ...".
  std::function<void(QWidget* parent, const QString& text)> inform;
};

// Answers the number of records imported (0 when nothing was).
int ImportCsvCommand(QWidget* parent, vestrel::TVestrelDataSet& table, const DataPrompts& prompts,
                     const CsvCommandHooks& hooks);
// Answers the number of records exported, -1 when none was written.
int ExportCsvCommand(QWidget* parent, vestrel::TVestrelDataSet& table, const DataPrompts& prompts,
                     const CsvCommandHooks& hooks);

}  // namespace wareloom
