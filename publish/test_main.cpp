// Test main for the upload: one QCoreApplication for the client's event
// loop, and private configuration and data folders for this process, so that
// no test touches the user's real settings or password key.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
