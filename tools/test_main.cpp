// Test main of the tools: the engine is started once, with the tools' own
// error routine, as dbftool starts it.
#include <gtest/gtest.h>

#include "engine/services/engine_start.h"
#include "tools/tool_errors.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  vestrel::EngineStartOptions options;
  options.shortDateFormat = "M/d/yy";
  options.dateSeparator = "/";
  vestrel::EngineStart(options);
  wareloom::InstallToolErrorHandler();
  const int result = RUN_ALL_TESTS();
  vestrel::EngineStop();
  return result;
}
