// TColorPickerForm: the colour picker, a small modal dialog of sixteen colour
// squares that hands the chosen colour's name to the Setup dialog through the
// system clipboard. Created once at program start; it keeps its last
// selected square between openings.
#pragma once

#include <QDialog>

namespace wareloom {

class TColorGrid;

class TColorPickerForm : public QDialog {
  Q_OBJECT

 public:
  explicit TColorPickerForm(QWidget* parent = nullptr);

  // A click on a square: the square's colour name ("Fuchsia") replaces the
  // clipboard's content, and the picker closes; exec() then answers
  // QDialog::Accepted. Closing the picker any other way (its close box,
  // Escape) leaves the clipboard as it was, and exec() answers
  // QDialog::Rejected.
  void ColorGrid1Click();

  TColorGrid* ColorGrid1;
};

}  // namespace wareloom
