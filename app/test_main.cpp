// Test main for the application shell: the program's own application object
// on the offscreen platform, and a private configuration folder so that no
// test touches the user's real settings.
#include <gtest/gtest.h>

#include <QStandardPaths>

#include "app/wareloom_application.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
  wareloom::WareloomApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
