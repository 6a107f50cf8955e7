// Test helpers: table and memo files built byte by byte, so that every value
// can be what a sound file of another program or a damaged one holds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/dbf/memo_fixture_test.h"

namespace vestrel::testing {

struct FieldSpec {
  std::string name;
  char type;
  uint8_t width;
  uint8_t decimals = 0;
};

inline std::string LE16(uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// A table file: header, descriptors, terminator, the records (each given
// whole, deletion mark first, padded with blanks or cut to the record
// length) and the end mark.
struct TableFile {
  uint8_t version = 0x03;
  std::vector<FieldSpec> fields;
  std::vector<std::string> records;
  int64_t headerCount = -1;   // -1: the number of records
  int64_t recordLength = -1;  // -1: 1 + the widths
  uint8_t flags = 0;
  std::string end = "\x1A";  // what follows the last record

  int32_t RecordLength() const {
    if (recordLength >= 0) return static_cast<int32_t>(recordLength);
    int32_t length = 1;
    for (const FieldSpec& f : fields) length += f.width;
    return length;
  }

  std::string Build() const {
    std::string descriptors;
    for (const FieldSpec& f : fields) {
      std::string d(32, '\0');
      d.replace(0, f.name.size(), f.name);
      d[11] = f.type;
      d[16] = static_cast<char>(f.width);
      d[17] = static_cast<char>(f.decimals);
      descriptors += d;
    }
    descriptors += '\x0D';
    if (version == 0x30) descriptors += std::string(263, '\0');
    const int32_t length = RecordLength();
    std::string bytes(1, static_cast<char>(version));
    bytes += std::string("\x1A\x05\x11", 3);
    bytes += LE32(static_cast<uint32_t>(headerCount >= 0 ? headerCount : records.size()));
    bytes += LE16(static_cast<uint32_t>(32 + descriptors.size()));
    bytes += LE16(static_cast<uint32_t>(length));
    bytes += std::string(16, '\0');
    bytes += static_cast<char>(flags);
    bytes += std::string("\x01\0\0", 3);
    bytes += descriptors;
    for (std::string r : records) {
      r.resize(static_cast<size_t>(length), ' ');
      bytes += r;
    }
    return bytes + end;
  }
};

// A dBASE III memo file: the header block, then each memo in blocks of its
// own, ended by 0x1A 0x1A.
// `blocks` receives each memo's first block.
inline std::string Dbase3MemoFile(const std::vector<std::string>& memos,
                                  std::vector<uint32_t>* blocks = nullptr) {
  std::string file = FreshDbase3().substr(0, 512);
  for (const std::string& m : memos) {
    if (blocks) blocks->push_back(static_cast<uint32_t>(file.size() / 512));
    std::string run = m + "\x1A\x1A";
    run.resize((run.size() + 511) / 512 * 512, '\0');
    file += run;
  }
  file.replace(0, 4, LE32(static_cast<uint32_t>(file.size() / 512)));
  return file;
}

// A dBASE IV memo file with 512-byte blocks: the memos one after another,
// then free runs of the given lengths; the chain links them in order and
// ends at the file's end.
inline std::string Dbase4MemoFile(const std::vector<std::string>& memos,
                                  const std::vector<uint32_t>& freeRuns = {},
                                  std::vector<uint32_t>* blocks = nullptr) {
  std::string file = FreshDbase4();
  file.resize(512, '\0');
  for (const std::string& m : memos) {
    if (blocks) blocks->push_back(static_cast<uint32_t>(file.size() / 512));
    std::string run =
        std::string("\xFF\xFF\x08\x00", 4) + LE32(static_cast<uint32_t>(8 + m.size())) + m;
    run.resize((run.size() + 511) / 512 * 512, '\0');
    file += run;
  }
  uint32_t total = static_cast<uint32_t>(file.size() / 512);
  for (uint32_t r : freeRuns) total += r;
  uint32_t at = static_cast<uint32_t>(file.size() / 512);
  file.replace(0, 4, LE32(freeRuns.empty() ? total : at));
  for (uint32_t r : freeRuns) {
    std::string run = LE32(at + r) + LE32(r);
    run.resize(512 * r, '\0');
    file += run;
    at += r;
  }
  return file;
}

// A FoxPro memo file with 64-byte blocks: memos of type 1 after the
// 512-byte header.
inline std::string FoxMemoFile(const std::vector<std::string>& memos,
                               std::vector<uint32_t>* blocks = nullptr) {
  std::string file = FreshFox();
  for (const std::string& m : memos) {
    if (blocks) blocks->push_back(static_cast<uint32_t>(file.size() / 64));
    std::string run = BE32(1) + BE32(static_cast<uint32_t>(m.size())) + m;
    run.resize((run.size() + 63) / 64 * 64, '\0');
    file += run;
  }
  file.replace(0, 4, BE32(static_cast<uint32_t>(file.size() / 64)));
  return file;
}

// A memo block number as a 10-byte field holds it.
inline std::string MemoField(uint32_t block) {
  std::string text = block ? std::to_string(block) : "";
  return std::string(10 - text.size(), ' ') + text;
}

}  // namespace vestrel::testing
