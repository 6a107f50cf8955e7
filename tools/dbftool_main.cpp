// dbftool: a command-line program on the table engine for people and
// scripts: table information, JSON-lines dump and append, table creation,
// and holding the engine's locks for checks between programs. The commands
// are described by `dbftool` without arguments and in the README.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "engine/services/engine_start.h"
#include "platform/program_folder.h"
#include "tools/dbftool_commands.h"
#include "tools/tool_errors.h"

int main(int argc, char** argv) {
  vestrel::EngineStartOptions options;
  options.programFolder = platform::ProgramFolder();
  options.aliasFilePath = "/etc/vestrel.cfg";
  options.shortDateFormat = "M/d/yy";
  options.dateSeparator = "/";
  vestrel::EngineStart(options);
  wareloom::InstallToolErrorHandler();

  const std::vector<std::string> args(argv + 1, argv + argc);
  int result = 1;
  try {
    result = wareloom::RunDbftool(args, stdin, stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    result = 1;
  }
  vestrel::EngineStop();
  if (std::fflush(stdout) != 0 && result == 0) result = 1;
  return result;
}
