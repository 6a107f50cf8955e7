// libFuzzer target: arbitrary bytes as a table file and its memo file, opened
// shared and read through every record, field and memo, then written to: memos
// rewritten, a record written back and one appended. Reports are swallowed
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

#include "engine/dbf/dbf_file.h"
#include "engine/services/engine_error.h"
#include "engine/services/engine_start.h"

namespace {

constexpr uint8_t kSharedReadWrite = 0x42;
// Caps a memo read so that one input cannot ask for gigabytes.
constexpr int32_t kMaxMemoRead = 1 << 20;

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

bool IsMemo(char type) { return type == 'M' || type == 'B' || type == 'G'; }

void ReadMemos(vestrel::DbfFile& table, int32_t n) {
  table.LoadMemo(n);
  int32_t lines = table.MemoLineCount(n);
  for (int32_t line = 0; line <= lines + 1; ++line) table.GetMemoLine(n, line);
  int32_t size = table.MemoDataSize(n);
  if (size < 0 || size > kMaxMemoRead) size = kMaxMemoRead;
  std::vector<uint8_t> buffer(static_cast<size_t>(size) + 1);
  int32_t got = size;
  table.ReadMemoData(n, buffer.data(), &got);
}

void ReadEverything(vestrel::DbfFile& table) {
  for (int32_t n = 1; n <= table.fieldCount; ++n) {
    table.FieldName(n);
    table.FieldType(n);
    table.FieldWidth(n);
  }
  for (int32_t record = 1; record <= table.recordCount; ++record) {
    if (!table.GoToRecord(record)) continue;
    table.IsDeleted();
    for (int32_t n = 1; n <= table.fieldCount; ++n) {
      table.GetString(n);
      table.GetFieldText(n);
      table.GetNumber(n);
      table.GetDate(n);
      table.GetLogical(n);
      if (IsMemo(table.FieldType(n))) ReadMemos(table, n);
    }
  }
  // Navigation codes past both ends.
  table.GoToRecord(vestrel::TopRecord);
  table.GoToRecord(vestrel::PriorRecord);
  table.GoToRecord(vestrel::BottomRecord);
  table.GoToRecord(vestrel::NextRecord);
  table.GoToRecord(table.recordCount + 2);
}

// Writes through the same damaged files: record 1's memos rewritten as text
// and as data of several blocks, the record written back, and one record
// appended and read back. Free chains and block numbers come from the input.
void WriteSome(vestrel::DbfFile& table) {
  static const std::vector<uint8_t> data(1500, 'w');
  if (table.recordCount >= 1 && table.GoToRecord(1)) {
    for (int32_t n = 1; n <= table.fieldCount; ++n) {
      if (!IsMemo(table.FieldType(n))) continue;
      table.LoadMemo(n);
      table.SaveMemo(n);
      table.WriteMemoData(n, data.data(), static_cast<int32_t>(data.size()));
    }
    table.WriteCurrentRecord();
  }
  table.BlankRecord();
  for (int32_t n = 1; n <= table.fieldCount; ++n) {
    if (IsMemo(table.FieldType(n))) table.WriteMemoData(n, data.data(), 700);
  }
  if (table.AppendRecord() && table.GoToRecord(vestrel::BottomRecord)) {
    for (int32_t n = 1; n <= table.fieldCount; ++n) {
      table.GetString(n);
      if (IsMemo(table.FieldType(n))) ReadMemos(table, n);
    }
  }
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
  {
    vestrel::DbfFile table(base + ".DBF", kSharedReadWrite);
    if (table.kindTag == vestrel::kKindDbfFile && table.Activate()) {
      ReadEverything(table);
      WriteSome(table);
    }
  }
  return 0;
}
