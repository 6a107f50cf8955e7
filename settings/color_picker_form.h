// TColorPickerForm: the colour picker, a small modal dialog of sixteen colour
// squares that hands the chosen colour's name to the Setup dialog through the
// clipboard. Created once at program start.
#pragma once

#include <QDialog>

namespace wareloom {

class TColorPickerForm : public QDialog {
  Q_OBJECT

 public:
  explicit TColorPickerForm(QWidget* parent = nullptr);
};

}  // namespace wareloom
