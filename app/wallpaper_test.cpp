#include "app/wallpaper.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace wareloom {
namespace {

TEST(WallpaperBorder, AddsTheBevelOncePerBevelPresent) {
  using B = BevelCut;
  struct Case {
    int border, bevel;
    B outer, inner;
    int want;
  } cases[] = {
      {0, 1, B::bvRaised, B::bvNone, 1},  // a new panel
      {0, 1, B::bvNone, B::bvNone, 0},   {3, 2, B::bvLowered, B::bvNone, 5},
      {3, 2, B::bvNone, B::bvRaised, 5}, {3, 2, B::bvRaised, B::bvLowered, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WallpaperBorderWidth(c.border, c.bevel, c.outer, c.inner), c.want)
        << c.border << " " << c.bevel;
  }
}

TEST(WallpaperTiling, CoversTheInsideIncludingPartTilesAtTheEnds) {
  // 100 x 50 panel, border 1, 30 x 20 tiles: inside 98 x 48 at (1,1);
  // columns 0..98/30=3, rows 0..48/20=2.
  WallpaperTiling t = TileWallpaper({100, 50}, 1, {30, 20});
  EXPECT_EQ(t.inner, QRect(1, 1, 98, 48));
  ASSERT_EQ(t.origins.size(), 12u);
  EXPECT_EQ(t.origins.front(), QPoint(1, 1));
  EXPECT_EQ(t.origins[1], QPoint(31, 1));
  EXPECT_EQ(t.origins[3], QPoint(91, 1));  // the last column, mostly clipped
  EXPECT_EQ(t.origins[4], QPoint(1, 21));
  EXPECT_EQ(t.origins.back(), QPoint(91, 41));

  // An inside that is an exact multiple still gets one more column and row
  // (both bounds included), drawn wholly outside the clip.
  t = TileWallpaper({42, 42}, 1, {20, 20});
  EXPECT_EQ(t.origins.size(), 9u);
  EXPECT_EQ(t.origins.back(), QPoint(41, 41));

  // A tile larger than the panel: one tile.
  EXPECT_EQ(TileWallpaper({10, 10}, 0, {64, 64}).origins.size(), 1u);
  // No picture, no tiles.
  EXPECT_TRUE(TileWallpaper({100, 50}, 1, {0, 20}).origins.empty());
  EXPECT_TRUE(TileWallpaper({100, 50}, 1, {30, 0}).origins.empty());
}

QPixmap TwoColourTile() {
  // 4 x 4: red with a blue top-left pixel, so each tile's corner shows.
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  image.setPixel(0, 0, qRgb(0, 0, 255));
  return QPixmap::fromImage(image);
}

QImage Render(QWidget& w) {
  QImage image(w.size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  w.render(&image);
  return image;
}

TEST(WallpaperPanel, PaintsTheTilesInsideItsBevelsAndBorder) {
  TWallpaper panel;
  panel.resize(15, 11);
  panel.SetBorderWidth(1);
  panel.SetBevelWidth(1);  // raised outer bevel: border width 2 in all
  panel.SetWallpaper(TwoColourTile());
  QImage image = Render(panel);

  const QRgb blue = qRgb(0, 0, 255);
  const QRgb red = qRgb(255, 0, 0);
  // Tiles start at (2,2) and repeat every 4 pixels.
  EXPECT_EQ(image.pixel(2, 2), blue);
  EXPECT_EQ(image.pixel(6, 2), blue);
  EXPECT_EQ(image.pixel(10, 6), blue);
  EXPECT_EQ(image.pixel(3, 3), red);
  // The last, partial column and row reach the inner edge (12, 8) and stop.
  EXPECT_EQ(image.pixel(12, 8), red);
  // Bevel and border are the panel's own, not the picture.
  for (QPoint p : {QPoint(0, 0), QPoint(1, 1), QPoint(13, 5), QPoint(14, 10), QPoint(7, 9)}) {
    QRgb c = image.pixel(p);
    EXPECT_NE(c, red) << p.x() << "," << p.y();
    EXPECT_NE(c, blue) << p.x() << "," << p.y();
  }
  EXPECT_EQ(image.pixel(0, 0), panel.palette().color(QPalette::Light).rgb());
  EXPECT_EQ(image.pixel(14, 10), panel.palette().color(QPalette::Dark).rgb());

  // A new picture is what the next paint shows.
  QImage green(4, 4, QImage::Format_RGB32);
  green.fill(Qt::green);
  panel.SetWallpaper(QPixmap::fromImage(green));
  EXPECT_EQ(Render(panel).pixel(2, 2), qRgb(0, 255, 0));
  // No picture: only the panel.
  panel.SetWallpaper(QPixmap());
  EXPECT_EQ(Render(panel).pixel(5, 5), panel.palette().color(QPalette::Window).rgb());
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST(WallpaperPanel, RepaintsWhenThePictureChanges) {
  TWallpaper panel;
  panel.resize(40, 40);
  panel.show();
  QApplication::processEvents();
  PaintCounter counter;
  panel.installEventFilter(&counter);
  panel.SetWallpaper(TwoColourTile());
  QApplication::processEvents();
  EXPECT_GE(counter.paints, 1);
}

}  // namespace
}  // namespace wareloom
