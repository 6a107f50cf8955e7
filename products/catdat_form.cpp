#include "products/catdat_form.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "engine/access/vestrel_dataset.h"
#include "products/product_table.h"

namespace wareloom {

TcatdatForm::TcatdatForm(QWidget* parent)
    : QWidget(parent, Qt::Window), table1_(std::make_unique<vestrel::TVestrelDataSet>()) {
  Table1 = table1_.get();
  SetUpProductTable(*Table1);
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

TcatdatForm::~TcatdatForm() = default;

}  // namespace wareloom
