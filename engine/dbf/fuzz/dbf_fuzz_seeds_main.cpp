// Writes the fuzzer's seed inputs into a folder: small hand-built tables of
// each kind the engine opens, with memo files where the kind has one, in the
// input form of dbf_fuzz_target.cpp (two-byte table length, table, memo).
//
//   dbf_fuzz_seeds <folder>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Field {
  const char* name;
  char type;
  uint8_t width;
  uint8_t decimals;
};

void PutLe(Bytes& b, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
void PutBe(Bytes& b, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

// A table of `version` with `fields` and records given as their bytes after
// the deletion byte (each record text is padded or cut to the record length).
Bytes Table(uint8_t version, const std::vector<Field>& fields, const std::vector<Bytes>& records,
            uint8_t flags = 0, const std::vector<bool>& deleted = {}) {
  uint32_t recordLength = 1;
  for (const Field& f : fields) recordLength += f.width;
  uint32_t headerLength = 32 + 32 * fields.size() + 1 + (version == 0x30 ? 263 : 0);
  Bytes b(headerLength, 0);
  b[0] = version;
  b[1] = 26;
  b[2] = 5;
  b[3] = 17;
  PutLe(b, 4, records.size(), 4);
  PutLe(b, 8, headerLength, 2);
  PutLe(b, 10, recordLength, 2);
  b[28] = flags;
  uint32_t offset = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    size_t at = 32 + 32 * i;
    std::memcpy(&b[at], fields[i].name, std::strlen(fields[i].name));
    b[at + 11] = static_cast<uint8_t>(fields[i].type);
    PutLe(b, at + 12, offset, 4);
    b[at + 16] = fields[i].width;
    b[at + 17] = fields[i].decimals;
    offset += fields[i].width;
  }
  b[32 + 32 * fields.size()] = 0x0D;
  for (size_t r = 0; r < records.size(); ++r) {
    Bytes record(recordLength, ' ');
    if (r < deleted.size() && deleted[r]) record[0] = '*';
    for (size_t i = 0; i < records[r].size() && i + 1 < recordLength; ++i)
      record[i + 1] = records[r][i];
    b.insert(b.end(), record.begin(), record.end());
  }
  b.push_back(0x1A);
  return b;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

bool WriteSeed(const std::string& folder, const char* name, const Bytes& table, const Bytes& memo) {
  Bytes input{static_cast<uint8_t>(table.size()), static_cast<uint8_t>(table.size() >> 8)};
  input.insert(input.end(), table.begin(), table.end());
  input.insert(input.end(), memo.begin(), memo.end());
  std::string path = folder + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(input.data(), 1, input.size(), f) == input.size();
  return std::fclose(f) == 0 && ok;
}

// A dBASE III memo file: header block, then memos each ended by 0x1A 0x1A.
Bytes Dbase3Memo(const std::vector<std::string>& memos) {
  Bytes b(512, 0);
  std::memcpy(&b[8], "T", 1);
  for (const std::string& m : memos) {
    Bytes block = Text(m);
    block.push_back(0x1A);
    block.push_back(0x1A);
    block.resize((block.size() + 511) / 512 * 512, 0);
    b.insert(b.end(), block.begin(), block.end());
  }
  PutLe(b, 0, b.size() / 512, 4);
  return b;
}

// A dBASE IV memo file with a block size of 512, two memos at blocks 1 and 2
// and a free run of one block at 3.
Bytes Dbase4Memo() {
  Bytes b(4 * 512, 0);
  PutLe(b, 0, 3, 4);
  std::memcpy(&b[8], "T", 1);
  b[18] = 0x02;
  b[19] = 0x01;
  PutLe(b, 20, 512, 4);
  const std::string first = "dBASE IV memo\r\nsecond line";
  const std::string second = std::string(300, 'x') + " end";
  size_t at = 512;
  for (const std::string* m : {&first, &second}) {
    b[at] = 0xFF;
    b[at + 1] = 0xFF;
    PutLe(b, at + 2, 8, 2);
    PutLe(b, at + 4, m->size() + 8, 4);
    std::memcpy(&b[at + 8], m->data(), m->size());
    at += 512;
  }
  PutLe(b, 3 * 512, 4, 4);  // next free: the end of the file
  PutLe(b, 3 * 512 + 4, 1, 4);
  return b;
}

// A FoxPro memo file with 64-byte blocks: memos at blocks 8 and 9.
Bytes FoxMemo(const std::vector<std::pair<uint32_t, std::string>>& memos) {
  Bytes b(512, 0);
  PutBe(b, 6, 64, 2);
  for (const auto& [type, text] : memos) {
    Bytes block(8, 0);
    PutBe(block, 0, type, 4);
    PutBe(block, 4, text.size(), 4);
    block.insert(block.end(), text.begin(), text.end());
    block.resize((block.size() + 63) / 64 * 64, 0);
    b.insert(b.end(), block.begin(), block.end());
  }
  PutBe(b, 0, b.size() / 64, 4);
  return b;
}

Bytes Le(uint64_t value, int size) {
  Bytes b(size);
  for (int i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dbf_fuzz_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<Field> plain = {
      {"NAME", 'C', 10, 0}, {"PRICE", 'N', 8, 2}, {"SOLD", 'D', 8, 0}, {"OK", 'L', 1, 0}};
  const std::vector<Field> memo = {{"NAME", 'C', 6, 0}, {"NOTES", 'M', 10, 0}};
  const double price = 12.5;
  uint64_t priceBits;
  std::memcpy(&priceBits, &price, sizeof price);

  bool ok = true;
  ok &= WriteSeed(folder, "empty", Table(0x03, plain, {}), {});
  ok &= WriteSeed(folder, "plain",
                  Table(0x03, plain,
                        {Text("Widget      12.5020260517T"), Text("Gadget   ********        ?"),
                         Text("\x81\x94\xe1       -0.10ABCDEFGHy")},
                        0, {false, true, false}),
                  {});
  ok &= WriteSeed(
      folder, "dbase3_memo",
      Table(0x83, memo, {Text("one            1"), Text("two            2"), Text("none")}),
      Dbase3Memo({"short\r\nmemo\x8d\ntext", std::string(700, 'a') + " " + std::string(300, 'b')}));
  ok &= WriteSeed(folder, "dbase4_memo",
                  Table(0x8B, memo, {Text("one            1"), Text("two            2")}),
                  Dbase4Memo());
  ok &= WriteSeed(folder, "foxpro2_memo",
                  Table(0xF5, memo, {Text("one            8"), Text("two            9")}),
                  FoxMemo({{1, "FoxPro memo"}, {0, std::string(100, '\0') + "picture"}}));
  const std::vector<Field> vfp = {{"COUNT", 'I', 4, 0}, {"RATE", 'B', 8, 2},  {"COST", 'Y', 8, 4},
                                  {"STAMP", 'T', 8, 0}, {"NOTES", 'M', 4, 0}, {"NAME", 'C', 5, 0}};
  Bytes vfpRecord = Concat({Le(static_cast<uint32_t>(-42), 4), Le(priceBits, 8), Le(125000, 8),
                            Le(2461178, 4), Le(45296789, 4), Le(8, 4), Text("fox")});
  ok &= WriteSeed(folder, "visual_foxpro", Table(0x30, vfp, {vfpRecord}, 0x02),
                  FoxMemo({{1, "Visual FoxPro memo"}}));
  if (!ok) {
    std::perror("dbf_fuzz_seeds");
    return 1;
  }
  return 0;
}
