#include "settings/help_form.h"

#include "settings/window_placement.h"

namespace wareloom {

THelpForm::THelpForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("HelpForm"));
  setWindowTitle(QStringLiteral("Help on Database Creation"));
  resize(476, 400);
  CentreOnScreen(this);
}

}  // namespace wareloom
