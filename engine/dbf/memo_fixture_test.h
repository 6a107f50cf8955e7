// Test helpers for the memo files: new memo files as the table creator
// writes them, little helpers on file bytes, and a table stand-in that
// receives the memo file's reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/services/disk_file.h"
#include "platform/file_size_limit_test.h"
#include "platform/temp_folder_test.h"

namespace vestrel::testing {

constexpr uint8_t kMemoReadWrite = 0x02;
constexpr uint8_t kMemoShared = 0x42;

inline std::string LE32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}
inline std::string BE32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[3 - i] = static_cast<char>(v >> (8 * i));
  return s;
}
inline uint32_t LE32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return v;
}
inline uint32_t BE32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return v;
}

// A new dBASE III memo file: next free block 1, the base name, 513 bytes.
inline std::string FreshDbase3() {
  std::string h = LE32(1) + std::string(4, '\0') + "T" + std::string(7, '\0');
  h.resize(512, '\0');
  return h + "\x1A";
}
// A new dBASE IV memo file: its 24 header bytes only.
inline std::string FreshDbase4(uint32_t blockSize = 512) {
  std::string h = LE32(1) + std::string(4, '\0') + "T" + std::string(7, '\0');
  h += std::string("\0\0\x02\x01", 4) + LE32(blockSize);
  return h;
}
// A new FoxPro memo file: next free block 8, block size 64, 512 bytes.
inline std::string FreshFox(uint16_t blockSize = 64, uint32_t next = 8) {
  std::string h = BE32(next) + std::string(2, '\0');
  h += static_cast<char>(blockSize >> 8);
  h += static_cast<char>(blockSize & 0xFF);
  h.resize(512, '\0');
  return h;
}

// A full disk for this process while the object lives.
using platform::testing::FileSizeLimit;

// Stands in for the table: keeps the reports its memo file passes on.
class ReportingOwner : public DiskFile {
 public:
  ReportingOwner() : DiskFile("owner.dbf", 0) {}
  void ReportError(int32_t code, int32_t subcode, const char* text) override {
    reports.push_back({code, subcode, text ? text : ""});
  }
  struct Report {
    int32_t code, subcode;
    std::string text;
  };
  std::vector<Report> reports;
};

}  // namespace vestrel::testing
