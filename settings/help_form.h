// THelpForm: the help window on creating the product database, opened
// non-modal from the Setup dialog. Created once at program start as a child
// window of the Setup dialog, so that it takes input while that modal dialog
// is open, and it stays open after the dialog closes.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace wareloom {

class THelpForm : public QDialog {
  Q_OBJECT

 public:
  explicit THelpForm(QWidget* parent = nullptr);

  // "OK": closes the window.
  void BitBtn1Click();

  QPlainTextEdit* Memo1;
  QPushButton* BitBtn1;
};

}  // namespace wareloom
