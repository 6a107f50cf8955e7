#include "settings/setup_form.h"

#include "settings/window_placement.h"

namespace wareloom {

TSetupForm::TSetupForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SetupForm"));
  setWindowTitle(QStringLiteral("Wareloom Setup"));
  setFixedSize(499, 328);
  CentreOnScreen(this);
}

}  // namespace wareloom
