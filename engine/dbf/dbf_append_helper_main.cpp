// A second program for the table lock tests: opens a table shared and
// appends records through the engine, as another user of the file would.
//   dbf_append_helper <table> <tag> <count>
// Each record's first field is "<tag>-<i>" (i from 1), blank-padded; the rest
// of the record stays blank. After the first append it answers "appending"
// on standard output; a count of 0 appends until the program is killed.
// Exits 0 when every append succeeded, 1 at the first failure (the engine's
// message on standard error).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "engine/dbf/dbf_file.h"
#include "engine/services/engine_start.h"
#include "platform/file_io.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: dbf_append_helper <table> <tag> <count>\n");
    return 2;
  }
  const std::string tag = argv[2];
  const long count = std::strtol(argv[3], nullptr, 10);
  vestrel::EngineStart({});
  int status = 0;
  try {
    vestrel::DbfFile table(argv[1], platform::kAccessReadWrite | platform::kShareDenyNone);
    if (table.kindTag != vestrel::kKindDbfFile || !table.Activate()) return 1;
    const size_t width = table.FieldWidth(1);
    for (long i = 1; count == 0 || i <= count; ++i) {
      std::string text = tag + "-" + std::to_string(i);
      text.resize(width, ' ');
      std::memset(table.recordBuffer.data() + 1, ' ', table.recordBuffer.size() - 2);
      std::memcpy(table.recordBuffer.data() + table.FieldOffset(1), text.data(), width);
      if (!table.AppendRecord()) {
        std::fprintf(stderr, "append %ld failed: %d\n", i, table.lastError);
        status = 1;
        break;
      }
      if (i == 1) {
        std::printf("appending\n");
        std::fflush(stdout);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  vestrel::EngineStop();
  return status;
}
