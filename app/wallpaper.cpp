#include "app/wallpaper.h"

#include <QPainter>
#include <QPalette>

namespace wareloom {
namespace {

// Restores the painter's state however the drawing between ends.
class PainterStateGuard {
 public:
  explicit PainterStateGuard(QPainter& painter) : painter_(painter) { painter_.save(); }
  ~PainterStateGuard() { painter_.restore(); }
  PainterStateGuard(const PainterStateGuard&) = delete;
  PainterStateGuard& operator=(const PainterStateGuard&) = delete;

 private:
  QPainter& painter_;
};

// Draws a 3-D frame `width` pixels wide just inside `rect` and shrinks `rect`
// by it: `topLeft` on the top and left edges, `bottomRight` on the others.
void Frame3D(QPainter& p, QRect& rect, const QColor& topLeft, const QColor& bottomRight,
             int width) {
  for (int i = 0; i < width && rect.width() > 0 && rect.height() > 0; ++i) {
    p.fillRect(rect.left(), rect.top(), rect.width(), 1, topLeft);
    p.fillRect(rect.left(), rect.top(), 1, rect.height(), topLeft);
    p.fillRect(rect.left(), rect.bottom(), rect.width(), 1, bottomRight);
    p.fillRect(rect.right(), rect.top(), 1, rect.height(), bottomRight);
    rect.adjust(1, 1, -1, -1);
  }
}

void Bevel(QPainter& p, QRect& rect, BevelCut cut, int width, const QPalette& palette) {
  if (cut == BevelCut::bvNone) return;
  QColor light = palette.color(QPalette::Light);
  QColor dark = palette.color(QPalette::Dark);
  if (cut == BevelCut::bvRaised) {
    Frame3D(p, rect, light, dark, width);
  } else {
    Frame3D(p, rect, dark, light, width);
  }
}

}  // namespace

int WallpaperBorderWidth(int borderWidth, int bevelWidth, BevelCut bevelOuter,
                         BevelCut bevelInner) {
  int width = borderWidth;
  if (bevelOuter != BevelCut::bvNone) width += bevelWidth;
  if (bevelInner != BevelCut::bvNone) width += bevelWidth;
  return width;
}

WallpaperTiling TileWallpaper(QSize client, int border, QSize picture) {
  WallpaperTiling tiling;
  tiling.inner =
      QRect(0, 0, client.width(), client.height()).adjusted(border, border, -border, -border);
  const int w = picture.width();
  const int h = picture.height();
  if (w <= 0 || h <= 0) return tiling;
  // Integer division truncates toward zero, so a panel slightly smaller than
  // its border still gets column and row 0 (clipped away entirely).
  const int lastColumn = (client.width() - 2 * border) / w;
  const int lastRow = (client.height() - 2 * border) / h;
  for (int r = 0; r <= lastRow; ++r) {
    for (int c = 0; c <= lastColumn; ++c) {
      tiling.origins.emplace_back(tiling.inner.left() + c * w, tiling.inner.top() + r * h);
    }
  }
  return tiling;
}

TWallpaper::TWallpaper(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("Wallpaper1"));
  setFrameShape(QFrame::NoFrame);
}

void TWallpaper::SetWallpaper(const QPixmap& picture) {
  wallpaper_ = picture;
  update();
}

void TWallpaper::SetBorderWidth(int width) {
  borderWidth_ = width;
  update();
}

void TWallpaper::SetBevelWidth(int width) {
  bevelWidth_ = width;
  update();
}

void TWallpaper::SetBevelOuter(BevelCut cut) {
  bevelOuter_ = cut;
  update();
}

void TWallpaper::SetBevelInner(BevelCut cut) {
  bevelInner_ = cut;
  update();
}

void TWallpaper::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The panel itself: background, outer bevel, border, inner bevel.
  QRect rect = this->rect();
  p.fillRect(rect, palette().color(QPalette::Window));
  Bevel(p, rect, bevelOuter_, bevelWidth_, palette());
  rect.adjust(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
  Bevel(p, rect, bevelInner_, bevelWidth_, palette());

  if (wallpaper_.isNull() || wallpaper_.width() <= 0 || wallpaper_.height() <= 0) return;
  int border = WallpaperBorderWidth(borderWidth_, bevelWidth_, bevelOuter_, bevelInner_);
  WallpaperTiling tiling = TileWallpaper(size(), border, wallpaper_.size());
  PainterStateGuard guard(p);
  p.setClipRect(tiling.inner);
  for (const QPoint& origin : tiling.origins) p.drawPixmap(origin, wallpaper_);
}

}  // namespace wareloom
