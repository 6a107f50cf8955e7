#include "settings/color_picker_form.h"

namespace wareloom {

TColorPickerForm::TColorPickerForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ColorPickerForm"));
  setWindowTitle(QStringLiteral("Color Picker"));
  setFixedSize(273, 183);
}

}  // namespace wareloom
