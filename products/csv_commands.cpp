#include "products/csv_commands.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>

#include "engine/access/vestrel_dataset.h"
#include "products/csv_export.h"
#include "products/csv_import.h"
#include "products/import_dialog.h"

namespace wareloom {
namespace {

const QString kCsvFilter = QStringLiteral("CSV files (*.csv);;All files (*)");

QString ChooseFile(QWidget* parent, bool save, const CsvCommandHooks& hooks) {
  if (hooks.chooseFile) return hooks.chooseFile(parent, save);
  return save ? QFileDialog::getSaveFileName(parent, QStringLiteral("Export Products"),
                                             QStringLiteral("products.csv"), kCsvFilter)
              : QFileDialog::getOpenFileName(parent, QStringLiteral("Import Products"), QString(),
                                             kCsvFilter);
}

void Inform(QWidget* parent, const QString& text, const CsvCommandHooks& hooks) {
  if (hooks.inform) {
    hooks.inform(parent, text);
  } else {
    QMessageBox::information(parent, QStringLiteral("Product Database"), text);
  }
}

QString Records(int count) {
  return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("record")
                                                           : QStringLiteral("records"));
}

}  // namespace

int ImportCsvCommand(QWidget* parent, vestrel::TVestrelDataSet& table, const DataPrompts& prompts,
                     const CsvCommandHooks& hooks) {
  const QString path = ChooseFile(parent, false, hooks);
  if (path.isEmpty()) return 0;
  try {
    const ImportPlan plan = PlanImportFile(table, QFile::encodeName(path).toStdString());
    TCsvImportDialog dialog(plan, parent);
    const bool confirmed =
        hooks.confirm ? hooks.confirm(dialog) : dialog.exec() == QDialog::Accepted;
    if (!confirmed || !plan.Ready()) return 0;

    // Shown at once and application-modal: while the import waits for the
    // table lock or writes, the engine's message pump runs, and nothing else
    // of the program (Setup's Create New Database closing this dataset, Build
    // Local walking it) may get in. The bar and its Cancel count for large
    // files; a small one is in before the user could press it.
    QProgressDialog progress(QStringLiteral("Importing %1 rows...").arg(plan.rowCount),
                             QStringLiteral("Cancel"), 0, plan.rowCount, parent);
    progress.setWindowTitle(QStringLiteral("Import Products"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.show();
    const bool large = plan.rowCount >= kProgressFromRows;
    const ImportResult result = RunImport(table, plan, [&](int32_t done, int32_t) {
      if (!large) return true;
      progress.setValue(done);
      QCoreApplication::processEvents();
      return !progress.wasCanceled();
    });
    progress.hide();
    if (result.cancelled) {
      Inform(parent, QStringLiteral("The import was cancelled; the table is as it was."), hooks);
      return 0;
    }
    Inform(parent, Records(result.appended) + QStringLiteral(" imported"), hooks);
    return result.appended;
  } catch (const std::exception& error) {
    prompts.ShowError(parent, DataErrorText(error));
  }
  return 0;
}

int ExportCsvCommand(QWidget* parent, vestrel::TVestrelDataSet& table, const DataPrompts& prompts,
                     const CsvCommandHooks& hooks) {
  const QString path = ChooseFile(parent, true, hooks);
  if (path.isEmpty()) return -1;
  try {
    const int32_t records = ExportCsvFile(table, QFile::encodeName(path).toStdString());
    Inform(parent, Records(records) + QStringLiteral(" exported to ") + path, hooks);
    return records;
  } catch (const std::exception& error) {
    prompts.ShowError(parent, DataErrorText(error));
  }
  return -1;
}

}  // namespace wareloom
