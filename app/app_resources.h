// The pictures carried with the program (compiled in from wareloom.qrc).
// REQUIRES: a QGuiApplication exists (pixmaps need one).
#pragma once

#include <QIcon>
#include <QPixmap>

namespace wareloom {

QPixmap WallpaperTile();   // the main window's tiled background
QPixmap BannerPicture();   // 497 x 49, "Wareloom"
QPixmap ProgramPicture();  // the About box's program picture
QIcon ProgramIconSet();    // the windows' icon, in three sizes

}  // namespace wareloom
