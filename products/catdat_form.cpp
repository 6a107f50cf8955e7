#include "products/catdat_form.h"

#include <QScreen>
#include <QStyle>

namespace wareloom {

TcatdatForm::TcatdatForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("catdatForm"));
  setWindowTitle(QStringLiteral("Product Database"));
  resize(570, 321);
}

void TcatdatForm::showEvent(QShowEvent* event) {
  // Centred on the screen the first time; afterwards where the user left it.
  if (!placed_) {
    placed_ = true;
    if (QScreen* s = screen()) {
      move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(),
                               s->availableGeometry())
               .topLeft());
    }
  }
  QWidget::showEvent(event);
}

}  // namespace wareloom
