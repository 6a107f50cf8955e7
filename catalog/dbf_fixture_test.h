// A small dBASE III table of character fields written byte by byte, as the
// product table is: for tests that read products through the real dataset
// component. Texts are the bytes that go into the file (code page 437).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace wareloom::testing {

struct DbfField {
  std::string name;
  uint8_t width;
};

struct DbfRecord {
  bool deleted;
  std::vector<std::string> values;  // blank-padded to the field's width
};

// `languageDriver` goes into byte 29 (0: no code page declared).
inline bool WriteCharacterTable(const std::string& path, const std::vector<DbfField>& fields,
                                const std::vector<DbfRecord>& records, uint8_t languageDriver = 0) {
  std::string header(32, '\0');
  header[0] = 0x03;
  header[1] = 99;
  header[2] = 3;
  header[3] = 7;
  uint32_t count = static_cast<uint32_t>(records.size());
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  uint16_t headerLength = static_cast<uint16_t>(32 + 32 * fields.size() + 1);
  uint16_t recordLength = 1;
  for (const DbfField& f : fields) recordLength = static_cast<uint16_t>(recordLength + f.width);
  header[8] = static_cast<char>(headerLength & 0xFF);
  header[9] = static_cast<char>(headerLength >> 8);
  header[10] = static_cast<char>(recordLength & 0xFF);
  header[11] = static_cast<char>(recordLength >> 8);
  header[29] = static_cast<char>(languageDriver);
  std::string bytes = header;
  for (const DbfField& f : fields) {
    std::string d(32, '\0');
    d.replace(0, f.name.size(), f.name);
    d[11] = 'C';
    d[16] = static_cast<char>(f.width);
    bytes += d;
  }
  bytes += '\x0D';
  for (const DbfRecord& r : records) {
    bytes += r.deleted ? '*' : ' ';
    for (size_t i = 0; i < fields.size(); ++i) {
      std::string v = i < r.values.size() ? r.values[i] : "";
      v.resize(fields[i].width, ' ');
      bytes += v;
    }
  }
  bytes += '\x1A';
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace wareloom::testing
