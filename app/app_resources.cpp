#include "app/app_resources.h"

// The resource file is compiled into a static library, whose registration the
// linker would drop unless something refers to it: Q_INIT_RESOURCE does, and
// must be used outside any namespace.
static void InitWareloomResources() { Q_INIT_RESOURCE(wareloom); }

namespace wareloom {
namespace {

QPixmap Load(const char* path) {
  static const bool initialised = (InitWareloomResources(), true);
  (void)initialised;
  return QPixmap(QString::fromLatin1(path));
}

}  // namespace

QPixmap WallpaperTile() { return Load(":/images/tile.png"); }
QPixmap BannerPicture() { return Load(":/images/banner.png"); }
QPixmap ProgramPicture() { return Load(":/images/program.png"); }

QIcon ProgramIconSet() {
  QIcon icon;
  for (const char* path : {":/images/icon16.png", ":/images/icon32.png", ":/images/icon48.png"}) {
    icon.addPixmap(Load(path));
  }
  return icon;
}

}  // namespace wareloom
