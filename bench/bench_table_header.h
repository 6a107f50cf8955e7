// The header of the dBASE III tables that the benchmarks write as bytes, so
// that the tables they measure do not depend on the engine's writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct BenchField {
  const char* name;
  char type;
  uint8_t width;
  uint8_t decimals;
};

inline void PutLe(uint8_t* at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The header of a table of `records` records of `count` fields, the header's
// terminator included; the records follow it with their deletion byte first.
inline std::vector<uint8_t> DbaseIIIHeader(int64_t records, const BenchField* fields,
                                           int32_t count) {
  const int32_t headerLength = 32 + 32 * count + 1;
  int32_t recordLength = 1;
  for (int32_t f = 0; f < count; ++f) recordLength += fields[f].width;
  std::vector<uint8_t> header(headerLength, 0);
  header[0] = 0x03;
  header[1] = 26;
  header[2] = 1;
  header[3] = 1;
  PutLe(&header[4], static_cast<uint32_t>(records), 4);
  PutLe(&header[8], headerLength, 2);
  PutLe(&header[10], recordLength, 2);
  int32_t offset = 1;
  for (int32_t f = 0; f < count; ++f) {
    uint8_t* d = &header[32 + 32 * f];
    std::memcpy(d, fields[f].name, std::strlen(fields[f].name));
    d[11] = static_cast<uint8_t>(fields[f].type);
    PutLe(d + 12, offset, 4);
    d[16] = fields[f].width;
    d[17] = fields[f].decimals;
    offset += fields[f].width;
  }
  header[headerLength - 1] = 0x0D;
  return header;
}

// Writes the benchmarks' five-field table of `records` records (NAME C 20,
// PRICE N 10.2, QTY N 8, SOLD D, ACTIVE L: 48 bytes a record) as bytes;
// every `deletedEvery`-th record carries the deletion mark.
inline bool WriteFiveFieldTable(const std::string& path, int64_t records, int64_t deletedEvery) {
  constexpr int32_t kRecordLength = 48;
  const BenchField fields[] = {{"NAME", 'C', 20, 0},
                               {"PRICE", 'N', 10, 2},
                               {"QTY", 'N', 8, 0},
                               {"SOLD", 'D', 8, 0},
                               {"ACTIVE", 'L', 1, 0}};
  const std::vector<uint8_t> header = DbaseIIIHeader(records, fields, 5);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
  std::vector<char> chunk;
  chunk.reserve(4096 * kRecordLength);
  for (int64_t i = 1; i <= records && ok; ++i) {
    char record[kRecordLength + 1];
    std::snprintf(record, sizeof record, "%c%-20.20s%10.2f%8d2024%02d%02d%c",
                  i % deletedEvery == 0 ? '*' : ' ', ("Item " + std::to_string(i)).c_str(),
                  static_cast<double>(i % 100000) * 0.25, static_cast<int>(i % 1000),
                  static_cast<int>(i % 12 + 1), static_cast<int>(i % 28 + 1),
                  i % 2 == 0 ? 'T' : 'F');
    chunk.insert(chunk.end(), record, record + kRecordLength);
    if (chunk.size() >= 4096 * kRecordLength || i == records) {
      ok = std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
      chunk.clear();
    }
  }
  ok = ok && std::fputc(0x1A, out) != EOF;
  return std::fclose(out) == 0 && ok;
}
