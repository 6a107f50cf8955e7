// Draws the program's pictures: the woven wallpaper tile, the "Wareloom"
// banner, the About box's program picture, the window icons and the desktop
// icon (48, 128 and 256 pixels). Run once when
// a picture changes; the PNGs it writes are committed beside it.
//
//   build-app/bin/wareloom_images app/images
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cstdio>

namespace {

// Warp and weft colours shared by every picture, so they read as one set.
const QColor kWarpLight(236, 229, 214);
const QColor kWarpDark(222, 212, 192);
const QColor kWeftLight(244, 240, 230);
const QColor kWeftDark(214, 203, 181);
const QColor kNavy(31, 58, 96);
const QColor kTeal(38, 112, 122);
const QColor kGold(212, 166, 74);

// A plain weave: 8 x 8 threads of 6 pixels, each crossing alternating over
// and under. The tile repeats seamlessly because 8 is even.
QImage DrawTile() {
  const int cell = 6;
  const int threads = 8;
  QImage image(cell * threads, cell * threads, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  for (int row = 0; row < threads; ++row) {
    for (int col = 0; col < threads; ++col) {
      QRect r(col * cell, row * cell, cell, cell);
      bool warpOver = (row + col) % 2 == 0;
      if (warpOver) {
        // Vertical thread on top: shaded across its width.
        QLinearGradient g(r.left(), 0, r.right() + 1, 0);
        g.setColorAt(0, kWarpDark);
        g.setColorAt(0.5, kWarpLight);
        g.setColorAt(1, kWarpDark);
        p.fillRect(r, g);
      } else {
        QLinearGradient g(0, r.top(), 0, r.bottom() + 1);
        g.setColorAt(0, kWeftDark);
        g.setColorAt(0.5, kWeftLight);
        g.setColorAt(1, kWeftDark);
        p.fillRect(r, g);
      }
    }
  }
  return image;
}

// A square of woven ribbons in the program's colours: the program picture
// and, drawn small, the window icon.
QImage DrawEmblem(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  const qreal s = size;
  QRectF frame(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
  QPainterPath rounded;
  rounded.addRoundedRect(frame, s * 0.16, s * 0.16);
  QLinearGradient back(0, 0, s, s);
  back.setColorAt(0, kNavy);
  back.setColorAt(1, kTeal);
  p.fillPath(rounded, back);
  p.setClipPath(rounded);

  // Three warp and three weft ribbons, alternating over and under.
  const int n = 3;
  const qreal band = s * 0.16;
  const qreal step = s * 0.27;
  const qreal first = s * 0.5 - step;
  auto warp = [&](int i) {
    return QRectF(first + i * step - band / 2, frame.top(), band, frame.height());
  };
  auto weft = [&](int j) {
    return QRectF(frame.left(), first + j * step - band / 2, frame.width(), band);
  };
  const QColor warpColour(240, 232, 214);
  const QColor weftColour = kGold;
  for (int i = 0; i < n; ++i) p.fillRect(warp(i), warpColour);
  for (int j = 0; j < n; ++j) {
    p.fillRect(weft(j), weftColour);
    for (int i = 0; i < n; ++i) {
      if ((i + j) % 2 == 0) p.fillRect(warp(i) & weft(j), warpColour);
    }
  }
  if (size >= 32) {
    // A fine shadow line where a ribbon dives under another.
    QPen shadow(QColor(0, 0, 0, 70), qMax(1.0, s / 64));
    p.setPen(shadow);
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        QRectF x = warp(i) & weft(j);
        if ((i + j) % 2 == 0) {
          p.drawLine(x.topLeft(), x.topRight());
          p.drawLine(x.bottomLeft(), x.bottomRight());
        } else {
          p.drawLine(x.topLeft(), x.bottomLeft());
          p.drawLine(x.topRight(), x.bottomRight());
        }
      }
    }
  }
  p.setClipping(false);
  p.setPen(QPen(QColor(255, 255, 255, 90), qMax(1.0, s / 48)));
  p.setBrush(Qt::NoBrush);
  p.drawPath(rounded);
  return image;
}

// 497 x 49: the name on a navy-to-teal band with a woven strip beneath.
QImage DrawBanner() {
  const int w = 497;
  const int h = 49;
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  QLinearGradient back(0, 0, w, 0);
  back.setColorAt(0, kNavy);
  back.setColorAt(1, kTeal);
  p.fillRect(0, 0, w, h, back);

  // Woven strip along the bottom edge.
  const int strip = 5;
  for (int x = 0; x < w; x += 8) {
    bool over = (x / 8) % 2 == 0;
    p.fillRect(x, h - strip, 8, strip, over ? kGold : kGold.darker(135));
  }
  p.fillRect(0, h - strip - 1, w, 1, QColor(255, 255, 255, 60));

  QImage emblem = DrawEmblem(36);
  p.drawImage(8, (h - strip - 36) / 2, emblem);

  QFont font("DejaVu Serif");
  font.setBold(true);
  font.setPixelSize(30);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  p.setFont(font);
  QRect textRect(52, 0, w - 60, h - strip);
  p.setPen(QColor(0, 0, 0, 90));
  p.drawText(textRect.translated(1, 2), Qt::AlignVCenter | Qt::AlignLeft, "Wareloom");
  p.setPen(Qt::white);
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, "Wareloom");

  QFont small("DejaVu Sans");
  small.setPixelSize(12);
  small.setItalic(true);
  p.setFont(small);
  p.setPen(QColor(236, 229, 214));
  p.drawText(QRect(0, 0, w - 12, h - strip), Qt::AlignVCenter | Qt::AlignRight,
             "your product catalog on the web");
  return image;
}

bool Save(const QImage& image, const QString& folder, const char* name) {
  QString path = folder + "/" + name;
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  bool ok =
      Save(DrawTile(), folder, "tile.png") && Save(DrawBanner(), folder, "banner.png") &&
      Save(DrawEmblem(64), folder, "program.png") && Save(DrawEmblem(16), folder, "icon16.png") &&
      Save(DrawEmblem(32), folder, "icon32.png") && Save(DrawEmblem(48), folder, "icon48.png") &&
      // The desktop's icon (hicolor theme) at the two larger sizes it asks for.
      Save(DrawEmblem(128), folder, "icon128.png") && Save(DrawEmblem(256), folder, "icon256.png");
  return ok ? 0 : 1;
}
