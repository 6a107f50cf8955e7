#include "settings/color_grid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "settings/color_names.h"

namespace wareloom {
namespace {

constexpr int kColumns = 4;
constexpr int kRows = kGridColorCount / kColumns;

QColor ToQColor(uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }

}  // namespace

TColorGrid::TColorGrid(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

void TColorGrid::SetForegroundIndex(int index) {
  if (index < 0 || index >= kGridColorCount || index == foregroundIndex_) return;
  foregroundIndex_ = index;
  update();
}

uint32_t TColorGrid::ForegroundColor() const { return GridColor(foregroundIndex_); }

QRect TColorGrid::SquareRect(int index) const {
  const int column = index % kColumns;
  const int row = index / kColumns;
  const int left = column * width() / kColumns;
  const int top = row * height() / kRows;
  const int right = (column + 1) * width() / kColumns;
  const int bottom = (row + 1) * height() / kRows;
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

int TColorGrid::IndexAt(const QPoint& point) const {
  if (!rect().contains(point)) return -1;
  const int column = point.x() * kColumns / width();
  const int row = point.y() * kRows / height();
  return row * kColumns + column;
}

void TColorGrid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (int i = 0; i < kGridColorCount; ++i) {
    const QRect square = SquareRect(i).adjusted(1, 1, -1, -1);
    const QColor colour = ToQColor(GridColor(i));
    painter.fillRect(square, colour);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(square.adjusted(0, 0, -1, -1));
    if (i == foregroundIndex_) {
      // The selected square carries "FG" in a colour that stands out on it.
      const QColor mark = colour.lightness() > 127 ? Qt::black : Qt::white;
      painter.setPen(mark);
      painter.drawRect(square.adjusted(2, 2, -3, -3));
      painter.drawText(square, Qt::AlignCenter, QStringLiteral("FG"));
    }
  }
  if (hasFocus()) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TColorGrid::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const int index = IndexAt(event->position().toPoint());
  if (index < 0) return;
  SetForegroundIndex(index);
  emit clicked();
}

void TColorGrid::keyPressEvent(QKeyEvent* event) {
  int index = foregroundIndex_;
  switch (event->key()) {
    case Qt::Key_Left:
      if (index % kColumns > 0) --index;
      break;
    case Qt::Key_Right:
      if (index % kColumns < kColumns - 1) ++index;
      break;
    case Qt::Key_Up:
      if (index >= kColumns) index -= kColumns;
      break;
    case Qt::Key_Down:
      if (index + kColumns < kGridColorCount) index += kColumns;
      break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      emit clicked();
      return;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  SetForegroundIndex(index);
}

}  // namespace wareloom
