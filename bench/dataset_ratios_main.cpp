// dataset_ratios: a walk through the dataset component measured side by side
// with the raw table scans, in one run, on a table generated in a temporary
// folder:
//
//   walk      First/Next to the end through TVestrelDataSet, one read per
//             record (as the grid reads), every field read as text
//             (AsString), against DbfFile reading every record by number
//             with GetString of every field; target at most 1.5 times.
//   memory    the resident size after the first tenth of the walk and at its
//             end: it must not grow with the number of records (at most
//             1 MiB).
//   snapshot  the same walk inside a snapshot walk (as Build Local and CSV
//             export read: in blocks), against the DbfTable read-ahead scan
//             of the table (GoToRecord(TopRecord), then NextRecord to the
//             end); target at most 3 times.
//
//   dataset_ratios [--records N] [--repeat N] [--only walk|snapshot]
//
// Build it without sanitizers (CMAKE_BUILD_TYPE=Release).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_table_header.h"
#include "dataset/dataset.h"
#include "engine/access/dbf_table.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/dbf_file.h"
#include "engine/services/engine_start.h"
#include "platform/program_folder.h"

namespace {

constexpr uint8_t kSharedReadWrite = 0x42;

// The five fields of the dbf_ratios table: NAME C 20, PRICE N 10.2, QTY N 8,
// SOLD D, ACTIVE L; 48 bytes a record.
constexpr BenchField kFields[] = {
    {"NAME", 'C', 20, 0}, {"PRICE", 'N', 10, 2}, {"QTY", 'N', 8, 0},
    {"SOLD", 'D', 8, 0},  {"ACTIVE", 'L', 1, 0},
};
constexpr int32_t kFieldCount = 5;
constexpr int32_t kRecordLength = 1 + 20 + 10 + 8 + 8 + 1;
constexpr int32_t kHeaderLength = 32 + 32 * kFieldCount + 1;

// The table written directly as bytes, as dbf_ratios writes it.
bool WriteTable(const std::string& path, int64_t records) {
  const std::vector<uint8_t> header = DbaseIIIHeader(records, kFields, kFieldCount);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
  std::vector<char> chunk;
  for (int64_t i = 1; i <= records && ok; ++i) {
    char record[kRecordLength + 1];
    std::snprintf(record, sizeof record, " %-20.20s%10.2f%8d2024%02d%02d%c",
                  ("Item " + std::to_string(i)).c_str(), static_cast<double>(i % 100000) * 0.25,
                  static_cast<int>(i % 1000), static_cast<int>(i % 12 + 1),
                  static_cast<int>(i % 28 + 1), i % 2 == 0 ? 'T' : 'F');
    chunk.insert(chunk.end(), record, record + kRecordLength);
    if (chunk.size() >= 4096 * kRecordLength || i == records) {
      ok = std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
      chunk.clear();
    }
  }
  ok = ok && std::fputc(0x1A, out) != EOF;
  return std::fclose(out) == 0 && ok;
}

double Seconds(const std::function<bool()>& run, bool* ok) {
  auto start = std::chrono::steady_clock::now();
  *ok = run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Resident set size in bytes.
int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

bool ScanDbfFile(const std::string& path, int64_t expected, uint64_t* checksum) {
  vestrel::DbfFile table(path, kSharedReadWrite);
  if (table.kindTag != vestrel::kKindDbfFile || !table.Activate()) return false;
  if (table.recordCount != expected) return false;
  uint64_t sum = 0;
  for (int32_t r = 1; r <= table.recordCount; ++r) {
    if (!table.GoToRecord(r)) return false;
    for (int32_t f = 1; f <= kFieldCount; ++f) sum += table.GetString(f).size();
  }
  *checksum = sum;
  return true;
}

// The table handler's scan with read-ahead on, every record looked at.
bool ScanDbfTable(const std::string& path, int64_t expected, uint64_t* checksum) {
  vestrel::DbfTable table(path, kSharedReadWrite);
  if (table.kindTag != vestrel::kKindDbfTable || !table.Activate()) return false;
  if (table.recordCount != expected) return false;
  table.SetReadAhead(true);
  uint64_t sum = 0;
  int64_t seen = 0;
  for (bool ok = table.GoToRecord(vestrel::TopRecord); ok;
       ok = table.GoToRecord(vestrel::NextRecord)) {
    sum += table.recordBuffer[1];
    ++seen;
  }
  *checksum = sum;
  return table.EndFlag && seen == expected;
}

bool WalkDataSet(const std::string& folder, const std::string& name, int64_t expected,
                 bool snapshot, uint64_t* checksum, int64_t* residentEarly, int64_t* residentEnd) {
  vestrel::TVestrelDataSet set;
  set.SetDatabaseName(folder);
  set.SetTableName(name);
  set.Open();
  std::optional<dataset::TSnapshotWalk> walk;
  if (snapshot) walk.emplace(set);
  if (set.RecordCount() != expected || set.FieldCount() != kFieldCount) return false;
  std::vector<dataset::TField*> fields;
  for (int32_t f = 0; f < kFieldCount; ++f) fields.push_back(&set.Fields()[f]);
  uint64_t sum = 0;
  int64_t seen = 0;
  const int64_t early = std::max<int64_t>(1, expected / 10);
  for (set.First(); !set.Eof(); set.Next()) {
    for (dataset::TField* field : fields) sum += field->AsString().size();
    if (++seen == early) *residentEarly = ResidentBytes();
  }
  *residentEnd = ResidentBytes();
  *checksum = sum;
  return seen == expected;
}

bool ParseCount(const char* text, int64_t* out) {
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 40000000) return false;
  *out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t records = 1000000, repeat = 3;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--only" && i + 1 < argc &&
        (std::string(argv[i + 1]) == "walk" || std::string(argv[i + 1]) == "snapshot")) {
      only = argv[++i];
      continue;
    }
    int64_t* target = arg == "--records" ? &records : arg == "--repeat" ? &repeat : nullptr;
    if (!target || i + 1 >= argc || !ParseCount(argv[++i], target)) {
      std::fprintf(stderr,
                   "usage: dataset_ratios [--records N] [--repeat N] [--only walk|snapshot]\n");
      return 2;
    }
  }
  vestrel::EngineStartOptions options;
  options.programFolder = platform::ProgramFolder();
  options.aliasFilePath = "/nonexistent/vestrel.cfg";
  options.shortDateFormat = "M/d/yy";
  options.dateSeparator = "/";
  vestrel::EngineStart(options);

  std::string folder = (std::filesystem::temp_directory_path() / "dataset-ratios-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string name = "walk.dbf";
  const std::string path = folder + "/" + name;
  if (!WriteTable(path, records)) {
    std::perror("writing the table");
    return 1;
  }

  int misses = 0;
  // Runs `base` and `walk` alternately, so that a slow spell of the machine
  // falls on both, and compares the best of each.
  auto compare = [&](const char* baseName, const char* ratioName, double target, auto&& base,
                     bool snapshot) {
    double baseTime = 1e300, walkTime = 1e300;
    uint64_t sumBase = 0, sumWalk = 0;
    int64_t residentEarly = 0, residentEnd = 0, growth = 0;
    bool okBase = true, okWalk = true;
    try {
      for (int64_t i = 0; i < repeat; ++i) {
        bool ok = false;
        baseTime = std::min(baseTime, Seconds([&] { return base(&sumBase); }, &ok));
        okBase = okBase && ok;
        walkTime =
            std::min(walkTime, Seconds(
                                   [&] {
                                     return WalkDataSet(folder, name, records, snapshot, &sumWalk,
                                                        &residentEarly, &residentEnd);
                                   },
                                   &ok));
        okWalk = okWalk && ok;
        growth = std::max(growth, residentEnd - residentEarly);
      }
    } catch (const std::exception& e) {
      std::printf("  dataset walk failed: %s\n", e.what());
      okWalk = false;
    }
    if (!okBase || !okWalk) {
      std::printf("  %s FAILED\n", okBase ? "dataset walk" : baseName);
      ++misses;
      return;
    }
    const double ratio = walkTime / baseTime;
    const bool pass = ratio <= target;
    misses += pass ? 0 : 1;
    std::printf("  %s %.4f s, dataset walk %.4f s (%.0f records/s)\n", baseName, baseTime, walkTime,
                records / walkTime);
    std::printf("  %-46s %7.2fx  (target <= %.2fx)  %s\n", ratioName, ratio, target,
                pass ? "pass" : "MISS");
    const bool flat = growth <= 1 << 20;
    misses += flat ? 0 : 1;
    std::printf("  %-46s %7lld KiB  (target <= 1024 KiB)  %s\n",
                "resident growth from 1/10 of the walk to its end",
                static_cast<long long>(growth / 1024), flat ? "pass" : "MISS");
  };

  if (only.empty() || only == "walk") {
    std::printf("Walk of %lld records, five fields, every field as text, one read a record\n",
                static_cast<long long>(records));
    compare(
        "DbfFile scan", "dataset walk / DbfFile scan", 1.5,
        [&](uint64_t* sum) { return ScanDbfFile(path, records, sum); }, false);
  }
  if (only.empty() || only == "snapshot") {
    std::printf("Snapshot walk of %lld records, five fields, every field as text, read in blocks\n",
                static_cast<long long>(records));
    compare(
        "DbfTable read-ahead scan", "snapshot walk / DbfTable read-ahead scan", 3.0,
        [&](uint64_t* sum) { return ScanDbfTable(path, records, sum); }, true);
  }

  vestrel::EngineStop();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::printf("%s\n", misses == 0 ? "All targets met" : "Some targets missed");
  return misses == 0 ? 0 : 1;
}
