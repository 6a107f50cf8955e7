// THelpForm: the help window on creating the product database, opened
// non-modal from the Setup dialog. Created once at program start.
#pragma once

#include <QDialog>

namespace wareloom {

class THelpForm : public QDialog {
  Q_OBJECT

 public:
  explicit THelpForm(QWidget* parent = nullptr);
};

}  // namespace wareloom
