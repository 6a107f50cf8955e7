#include "products/catdat_form.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

namespace wareloom {

TcatdatForm::TcatdatForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("catdatForm"));
  setWindowTitle(QStringLiteral("Product Database"));
  resize(570, 321);
  // Centred on the screen before it is first shown; afterwards it stays
  // where the user puts it.
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), s->availableGeometry())
             .topLeft());
  }
}

}  // namespace wareloom
