// TSetupForm: the Setup dialog, in which the user edits the company, page,
// table, site and database settings and creates the product table. Created
// once at program start and shown modally by the main window's Setup command.
#pragma once

#include <QDialog>

namespace wareloom {

class TSetupForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSetupForm(QWidget* parent = nullptr);
};

}  // namespace wareloom
