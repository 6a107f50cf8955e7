// Test main for the table access layer: starts the engine as the program
// does, with the C locale's short date format, no pump hook and no alias
// file (tests that read one start the engine again with their own).
#include <gtest/gtest.h>

#include "engine/services/engine_start.h"
#include "platform/program_folder.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  vestrel::EngineStartOptions options;
  options.programFolder = platform::ProgramFolder();
  options.aliasFilePath = "/nonexistent/vestrel.cfg";
  options.shortDateFormat = "M/d/yy";
  options.dateSeparator = "/";
  vestrel::EngineStart(options);
  int result = RUN_ALL_TESTS();
  vestrel::EngineStop();
  return result;
}
