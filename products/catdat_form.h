// TcatdatForm: the product database window, a grid over the product table
// with a navigator. Created once at program start and shown non-modal by the
// main window's Product > Catalog command; showing it opens the product
// dataset Table1, closing it only hides it (the dataset stays open, and an
// edit still pending is posted by the dataset's next move, for example by
// Build Local). The page builder and the Setup dialog use Table1 too.
// User-interface thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "products/csv_commands.h"
#include "products/data_prompts.h"

class QPushButton;

namespace dataset {
class TDataSource;
}
namespace vestrel {
class TVestrelDataSet;
}

namespace wareloom {

class TDBGrid;
class TDBNavigator;

class TcatdatForm : public QWidget {
  Q_OBJECT

 public:
  // With the main window as `parent` the window stays above it and opens
  // beside it.
  explicit TcatdatForm(QWidget* parent = nullptr);
  ~TcatdatForm() override;

  // Makes the dataset active (opens the table when it is not open); a table
  // that cannot be opened is shown as the dataset's error, and the window
  // stays with an empty grid and a disabled navigator. Never raises.
  void FormShow();
  // Posts an edit still pending in the window, what is typed in an open cell
  // editor included (an unchanged one is cancelled); nothing when the
  // dataset is closed. A post that fails raises the dataset's error and the
  // edit stays pending, as typed.
  void PostPendingEdit();
  // The message boxes of the window, its grid and its navigator.
  void SetPrompts(const DataPrompts& prompts);
  // "Import..." and "Export...": a CSV file into the product table (with a
  // preview to confirm) and the table into a CSV file (products/csv_commands.h).
  // Never raise; errors go to the window's error prompt.
  void ImportButtonClick();
  void ExportButtonClick();
  // "Compact...": removes the deleted products and the memo space they held
  // once the user agrees (products/compact_command.h). Never raises.
  void CompactButtonClick();
  // The file dialogs, preview and messages of those two; tests replace them.
  CsvCommandHooks CsvHooks;
  // What Compact... says when it is done; empty: a message box.
  std::function<void(QWidget* parent, const QString& text)> CompactInform;

  // The product dataset (products/product_table.h), closed until something
  // opens it; the page builder walks it too. Owned by the window.
  vestrel::TVestrelDataSet* Table1;
  dataset::TDataSource* DataSource1;
  QWidget* Panel1;
  TDBGrid* DBGrid1;
  TDBNavigator* DBNavigator1;
  QPushButton* BitBtn1;
  QPushButton* ImportButton;
  QPushButton* ExportButton;
  QPushButton* CompactButton;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The first show: beside the main window when centring would cover it.
  void PlaceOnFirstShow();

  DataPrompts prompts_;
  std::unique_ptr<vestrel::TVestrelDataSet> table1_;
  std::unique_ptr<dataset::TDataSource> dataSource1_;
  bool placed_ = false;
};

}  // namespace wareloom
