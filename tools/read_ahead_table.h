// A table file read front to back in large chunks: record reads are served
// from a window of the file instead of one system call per record. For
// commands that walk a whole table once (dump); a write drops the window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dbf/dbf_file.h"

namespace wareloom {

class ReadAheadTable : public vestrel::DbfFile {
 public:
  ReadAheadTable(const std::string& name, uint8_t openMode);

  bool Read(int32_t offset, void* buffer, int32_t count) override;
  bool Write(int32_t offset, const void* buffer, int32_t count) override;

 private:
  std::vector<uint8_t> window_;
  int64_t windowStart_ = 0;
  int32_t windowBytes_ = 0;
};

}  // namespace wareloom
