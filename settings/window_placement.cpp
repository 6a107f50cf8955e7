/*
 * Centres a window, frame included, in the part of its screen that taskbars and docks leave free.
 */
#include "settings/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace wareloom {

void CentreOnScreen(QWidget* window) {
  QScreen* screen = window->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // Without any screen the window keeps its position.
  if (screen == nullptr) return;
  window->move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->frameGeometry().size(),
                                   screen->availableGeometry())
                   .topLeft());
}

}  // namespace wareloom
