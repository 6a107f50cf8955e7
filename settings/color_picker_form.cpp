#include "settings/color_picker_form.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>

#include "settings/color_grid.h"
#include "settings/color_names.h"
#include "settings/window_placement.h"

namespace wareloom {

TColorPickerForm::TColorPickerForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ColorPickerForm"));
  setWindowTitle(QStringLiteral("Color Picker"));
  setFixedSize(273, 183);

  ColorGrid1 = new TColorGrid(this);
  ColorGrid1->setObjectName(QStringLiteral("ColorGrid1"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(ColorGrid1);
  connect(ColorGrid1, &TColorGrid::clicked, this, &TColorPickerForm::ColorGrid1Click);

  CentreOnScreen(this);
}

void TColorPickerForm::ColorGrid1Click() {
  const std::string name = ColorName(ColorGrid1->ForegroundColor());
  QGuiApplication::clipboard()->setText(
      QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
  accept();
}

}  // namespace wareloom
