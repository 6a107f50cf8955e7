// libFuzzer target: arbitrary bytes as a table file and its memo file, opened
// shared and read through every record, field and memo. Reports are swallowed
// so that the fuzzer explores the engine's own failure paths; a crash, a hang
// or a sanitizer report is a fault.
//
// Input: two bytes, little-endian, give the length of the table part (cut to
// what follows); the table bytes come next and the rest is the memo file,
// written as both T.DBT and T.FPT so that every memo kind finds it.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/dbf/dbf_layout.h"
#include "engine/services/engine_error.h"
#include "engine/services/engine_start.h"

namespace {

std::string& Folder() {
  static std::string folder;
  return folder;
}

void SwallowReport(int32_t, int32_t, const char*) {}

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
}

bool WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vestrel::EngineStartOptions options;
  options.shortDateFormat = "M/d/yy";
  options.dateSeparator = "/";
  vestrel::EngineStart(options);
  vestrel::EngineErrorHandler = &SwallowReport;
  std::string pattern = (std::filesystem::temp_directory_path() / "dbf-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  Folder() = pattern;
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t tableSize = data[0] | (static_cast<size_t>(data[1]) << 8);
  data += 2;
  size -= 2;
  if (tableSize > size) tableSize = size;
  const std::string base = Folder() + "/T";
  if (!WriteWhole(base + ".DBF", data, tableSize) ||
      !WriteWhole(base + ".DBT", data + tableSize, size - tableSize) ||
      !WriteWhole(base + ".FPT", data + tableSize, size - tableSize)) {
    std::perror("writing the input");
    std::abort();
  }
  if (tableSize > 0) vestrel::IsAcceptedVersion(data[0]);
  return 0;
}
