// TCsvImportDialog: the preview of a CSV import, shown before anything is
// written: the file, its row count, encoding and separator, the first rows
// as they will be stored (one column per field of the table), the fields no
// column fills, and the problems. "Import" is offered only when there are no
// problems. The dialog shows an ImportPlan; it runs nothing itself.
#pragma once

#include <QDialog>

#include "products/csv_import.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace wareloom {

class TCsvImportDialog : public QDialog {
 public:
  TCsvImportDialog(const ImportPlan& plan, QWidget* parent = nullptr);

  QLabel* SummaryLabel;
  QTableWidget* PreviewGrid;
  QPlainTextEdit* ProblemList;  // notes first, then the problems
  QPushButton* ImportButton;
  QPushButton* CancelButton;
};

}  // namespace wareloom
