// Test main for the application shell: the program's own application object
// on the offscreen platform, and private configuration and data folders for
// this process, so that no test touches the user's real settings or password
// key (programs the tests start inherit them).
#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/wareloom_application.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
  QStandardPaths::setTestModeEnabled(true);
  wareloom::WareloomApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
