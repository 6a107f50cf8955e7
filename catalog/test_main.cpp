// Test main for the page builder: the engine started as the program starts
// it, with a private program folder (where the product table CATALOG.DBF is
// looked for), the C locale's short date format and no alias file.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "engine/services/engine_start.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QTemporaryDir programFolder;
  if (!programFolder.isValid()) return 2;
  vestrel::EngineStartOptions options;
  options.programFolder = programFolder.path().toStdString();
  options.aliasFilePath = "/nonexistent/vestrel.cfg";
  options.shortDateFormat = "M/d/yy";
  options.dateSeparator = "/";
  vestrel::EngineStart(options);
  int result = RUN_ALL_TESTS();
  vestrel::EngineStop();
  return result;
}
