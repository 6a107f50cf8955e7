// TColorGrid: a grid of the sixteen palette colours in four rows of four.
// A left click (or Space / Enter on the focused grid) selects a square as the
// foreground colour and emits clicked(); the arrow keys move the selection.
// There is no background-colour choice. The selection stays between clicks.
#pragma once

#include <QWidget>
#include <cstdint>

namespace wareloom {

class TColorGrid : public QWidget {
  Q_OBJECT

 public:
  explicit TColorGrid(QWidget* parent = nullptr);

  // The selected square (0 to 15, row by row) and its colour as 0xRRGGBB.
  int ForegroundIndex() const { return foregroundIndex_; }
  void SetForegroundIndex(int index);
  uint32_t ForegroundColor() const;

  // The square under `point` in widget coordinates, or -1.
  int IndexAt(const QPoint& point) const;
  // The square's rectangle in widget coordinates.
  QRect SquareRect(int index) const;

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int foregroundIndex_ = 0;
};

}  // namespace wareloom
