// DiskFile's costs per call: positioned record reads and writes (one system
// call each, no cache), the lock and unlock of a record byte around a write,
// and opening a second object on a path that is already open.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/services/disk_file.h"
#include "engine/services/engine_start.h"

namespace {

constexpr uint8_t kSharedReadWrite = 0x42;
constexpr int32_t kRecordLength = 128;
constexpr int32_t kRecords = 4096;

void EnsureEngine() {
  if (vestrel::EngineStarted()) return;
  // Built whole: assigning the literals makes gcc 12 at -O3 warn falsely
  // about overlapping copies (-Wrestrict).
  vestrel::EngineStartOptions options{.programFolder = {},
                                      .aliasFilePath = {},
                                      .shortDateFormat = std::string("M/d/yy"),
                                      .dateSeparator = std::string("/"),
                                      .pump = {},
                                      .fatalNotice = {}};
  vestrel::EngineStart(options);
}

// A table-sized scratch file, removed at the end of the benchmark.
class ScratchTable {
 public:
  ScratchTable() {
    std::string pattern = (std::filesystem::temp_directory_path() / "diskbench-XXXXXX").string();
    if (mkdtemp(pattern.data())) folder_ = pattern;
    path_ = folder_ + "/bench.dbf";
    vestrel::DiskFile file(path_, kSharedReadWrite);
    file.Create();
    std::vector<char> record(kRecordLength, ' ');
    for (int32_t i = 0; i < kRecords; ++i) file.Write(-1, record.data(), kRecordLength);
  }
  ~ScratchTable() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

int32_t RecordOffset(int64_t i) {
  // A stride that visits the records out of order.
  return static_cast<int32_t>((i * 1031) % kRecords) * kRecordLength;
}

void BM_ReadRecord(benchmark::State& state) {
  EnsureEngine();
  ScratchTable table;
  vestrel::DiskFile file(table.path(), kSharedReadWrite);
  file.Open();
  char record[kRecordLength];
  int64_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(file.Read(RecordOffset(i++), record, kRecordLength));
  }
  state.SetBytesProcessed(state.iterations() * kRecordLength);
}
BENCHMARK(BM_ReadRecord);

void BM_WriteRecord(benchmark::State& state) {
  EnsureEngine();
  ScratchTable table;
  vestrel::DiskFile file(table.path(), kSharedReadWrite);
  file.Open();
  char record[kRecordLength];
  std::fill(record, record + kRecordLength, 'x');
  int64_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(file.Write(RecordOffset(i++), record, kRecordLength));
  }
  state.SetBytesProcessed(state.iterations() * kRecordLength);
}
BENCHMARK(BM_WriteRecord);

// What a record post costs in locking: lock the record byte, write, unlock.
void BM_LockedRecordWrite(benchmark::State& state) {
  EnsureEngine();
  ScratchTable table;
  vestrel::DiskFile file(table.path(), kSharedReadWrite);
  file.Open();
  char record[kRecordLength];
  std::fill(record, record + kRecordLength, 'y');
  int64_t i = 0;
  for (auto _ : state) {
    int32_t offset = RecordOffset(i++);
    file.LockRegion(file.fileLockBase + static_cast<uint32_t>(offset), 1);
    file.Write(offset, record, kRecordLength);
    file.Unlock();
  }
}
BENCHMARK(BM_LockedRecordWrite);

void BM_LockUnlock(benchmark::State& state) {
  EnsureEngine();
  ScratchTable table;
  vestrel::DiskFile file(table.path(), kSharedReadWrite);
  file.Open();
  for (auto _ : state) {
    file.LockRegion(0x7FFFFFFE, 1);
    file.Unlock();
  }
}
BENCHMARK(BM_LockUnlock);

// A second object on an open path: a registry lookup, no new handle.
void BM_OpenSharedPath(benchmark::State& state) {
  EnsureEngine();
  ScratchTable table;
  vestrel::DiskFile owner(table.path(), kSharedReadWrite);
  owner.Open();
  for (auto _ : state) {
    vestrel::DiskFile second(table.path(), kSharedReadWrite);
    second.Open();
    second.Close();
  }
}
BENCHMARK(BM_OpenSharedPath);

// A first open: the handle, the share-mode lock and the locking probe.
void BM_OpenFirst(benchmark::State& state) {
  EnsureEngine();
  ScratchTable table;
  for (auto _ : state) {
    vestrel::DiskFile file(table.path(), kSharedReadWrite);
    file.Open();
    file.Close();
  }
}
BENCHMARK(BM_OpenFirst);

}  // namespace
