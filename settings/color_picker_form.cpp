#include "settings/color_picker_form.h"

#include "settings/window_placement.h"

namespace wareloom {

TColorPickerForm::TColorPickerForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ColorPickerForm"));
  setWindowTitle(QStringLiteral("Color Picker"));
  setFixedSize(273, 183);
  CentreOnScreen(this);
}

}  // namespace wareloom
