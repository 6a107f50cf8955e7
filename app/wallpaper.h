// TWallpaper: a panel (background, border and bevels) that paints a picture
// tiled across its inside. The tile positions come from TileWallpaper, a pure
// function, so the tiling can be checked without painting.
#pragma once

#include <QFrame>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

namespace wareloom {

enum class BevelCut { bvNone, bvLowered, bvRaised };

// The width between the panel's edge and its inside: the border, plus the
// bevel once for an outer bevel and once more for an inner one.
int WallpaperBorderWidth(int borderWidth, int bevelWidth, BevelCut bevelOuter, BevelCut bevelInner);

struct WallpaperTiling {
  QRect inner;                  // drawing is clipped to this rectangle
  std::vector<QPoint> origins;  // top-left corner of every tile drawn, row by row
};

// Columns 0 to (width - 2 x border) div W and rows 0 to (height - 2 x border)
// div H, both bounds included, so the last, partly visible column and row are
// drawn and the clip cuts them. No tiles for an empty picture.
WallpaperTiling TileWallpaper(QSize client, int border, QSize picture);

class TWallpaper : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QPixmap Wallpaper READ Wallpaper WRITE SetWallpaper)

 public:
  explicit TWallpaper(QWidget* parent = nullptr);

  const QPixmap& Wallpaper() const { return wallpaper_; }
  // Repaints with the new picture.
  void SetWallpaper(const QPixmap& picture);

  int BorderWidth() const { return borderWidth_; }
  int BevelWidth() const { return bevelWidth_; }
  BevelCut BevelOuter() const { return bevelOuter_; }
  BevelCut BevelInner() const { return bevelInner_; }
  void SetBorderWidth(int width);
  void SetBevelWidth(int width);
  void SetBevelOuter(BevelCut cut);
  void SetBevelInner(BevelCut cut);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap wallpaper_;
  // A new panel has a raised outer bevel one pixel wide, as a plain panel does.
  int borderWidth_ = 0;
  int bevelWidth_ = 1;
  BevelCut bevelOuter_ = BevelCut::bvRaised;
  BevelCut bevelInner_ = BevelCut::bvNone;
};

}  // namespace wareloom
