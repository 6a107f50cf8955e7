// The header of the dBASE III tables that the benchmarks write as bytes, so
// that the tables they measure do not depend on the engine's writer.
#pragma once

#include <cstdint>
#include <cstring>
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
