// CSV export against ogr2ogr and against Python, side by side in one run.
//
//   export  a table of N records of five fields (NAME C 20, PRICE N 10.2,
//           QTY N 8, SOLD D, ACTIVE L; written as bytes) exported to a CSV
//           file through the product dataset, as the program does it, in a
//           process of its own (its time from start to end, its peak memory);
//   ogr2ogr `ogr2ogr -f CSV` of the same table;
//   python  python3-dbfread reading the table and Python's csv module writing
//           its rows (the first size only: it is slow).
//
//   csv_export_ratio [--records N[,N...]] [--repeat N] [--no-python]
//
// Targets: the export's peak memory at most 32 MB at every size and no more
// than 2 MB above the smallest size's at the largest (flat: the file is
// written as the table is walked); its time at most 0.5 times ogr2ogr's and
// at most 0.5 times Python's.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_table_header.h"
#include "bench/measured_run.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/services/engine_start.h"
#include "platform/program_folder.h"
#include "products/csv_export.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kOgr2ogr = "/usr/bin/ogr2ogr";

constexpr BenchField kFields[] = {
    {"NAME", 'C', 20, 0}, {"PRICE", 'N', 10, 2}, {"QTY", 'N', 8, 0},
    {"SOLD", 'D', 8, 0},  {"ACTIVE", 'L', 1, 0},
};
constexpr int32_t kFieldCount = 5;
constexpr int32_t kRecordLength = 1 + 20 + 10 + 8 + 8 + 1;

int misses = 0;

void Report(const std::string& what, double value, double target, const char* unit = "x") {
  const bool pass = value <= target;
  if (!pass) ++misses;
  std::printf("  %-50s %7.2f%s  (target <= %.2f%s)  %s\n", what.c_str(), value, unit, target, unit,
              pass ? "pass" : "MISS");
}

// The table written directly as bytes, as the other benchmarks write it.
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

void StartEngine() {
  vestrel::EngineStartOptions options;
  options.programFolder = platform::ProgramFolder();
  options.aliasFilePath = "/nonexistent/vestrel.cfg";
  options.shortDateFormat = "M/d/yy";
  options.dateSeparator = "/";
  vestrel::EngineStart(options);
}

// The export as the program makes it; prints its seconds and peak memory.
int ExportChild(const std::string& folder, const std::string& table, const std::string& csv,
                int64_t records) {
  StartEngine();
  vestrel::TVestrelDataSet set;
  set.SetDatabaseName(folder);
  set.SetTableName(table);
  const auto start = std::chrono::steady_clock::now();
  const int32_t written = wareloom::ExportCsvFile(set, csv);
  const auto end = std::chrono::steady_clock::now();
  set.Close();
  vestrel::EngineStop();
  std::printf("%.4f %.2f\n", std::chrono::duration<double>(end - start).count(), OwnPeakMiB());
  return written == records ? 0 : 1;
}

std::vector<int64_t> Sizes(const std::string& list) {
  std::vector<int64_t> sizes;
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const long long n = std::atoll(list.substr(at, end - at).c_str());
    if (n <= 0) return {};
    sizes.push_back(n);
    at = end + 1;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--child" && std::string(argv[2]) == "export")
    return ExportChild(argv[3], argv[4], argv[5], std::atoll(argv[6]));
  std::vector<int64_t> sizes = {100000, 1000000};
  int64_t repeat = 3;
  bool python = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--records" && i + 1 < argc) {
      sizes = Sizes(argv[++i]);
    } else if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::atoll(argv[++i]);
    } else if (arg == "--no-python") {
      python = false;
    } else {
      sizes.clear();
    }
    if (sizes.empty() || repeat <= 0) {
      std::fprintf(stderr,
                   "usage: csv_export_ratio [--records N[,N...]] [--repeat N] [--no-python]\n");
      return 2;
    }
  }
  const std::string self = SelfPath();
  const bool haveOgr = access(kOgr2ogr, X_OK) == 0;
  const char* script =
      "import sys, csv, dbfread\n"
      "table = dbfread.DBF(sys.argv[1], encoding='cp437')\n"
      "with open(sys.argv[2], 'w', newline='', encoding='utf-8') as out:\n"
      "    writer = csv.writer(out)\n"
      "    writer.writerow(table.field_names)\n"
      "    for record in table:\n"
      "        writer.writerow(record.values())\n";

  double firstPeak = 0, lastPeak = 0;
  for (size_t s = 0; s < sizes.size(); ++s) {
    const int64_t records = sizes[s];
    std::string folder = (std::filesystem::temp_directory_path() / "csv-export-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    const std::string name = "products.dbf";
    const std::string table = folder + "/" + name;
    if (!WriteTable(table, records)) {
      std::perror("writing the table");
      return 1;
    }
    std::printf("Export of %lld records of five fields to CSV\n", static_cast<long long>(records));
    // Alternated, best of `repeat` each, so that a slow spell falls on all.
    double exportSeconds = 1e300, exportWalk = 0, exportPeak = 1e300;
    double ogrSeconds = 1e300, ogrPeak = 1e300;
    for (int64_t r = 0; r < repeat; ++r) {
      const MeasuredRun e = RunMeasured({self, "--child", "export", folder, name,
                                         folder + "/export.csv", std::to_string(records)},
                                        true);
      double walk = 0, peak = 0;
      if (!e.ok || std::sscanf(e.output.c_str(), "%lf %lf", &walk, &peak) != 2) {
        std::printf("  export failed\n");
        return 1;
      }
      if (e.seconds < exportSeconds) {
        exportSeconds = e.seconds;
        exportWalk = walk;
      }
      exportPeak = std::min(exportPeak, peak);
      if (haveOgr) {
        std::filesystem::remove(folder + "/ogr.csv");
        const MeasuredRun o = RunMeasured({kOgr2ogr, "-f", "CSV", folder + "/ogr.csv", table});
        if (!o.ok) {
          std::printf("  ogr2ogr failed\n");
          return 1;
        }
        ogrSeconds = std::min(ogrSeconds, o.seconds);
        ogrPeak = std::min(ogrPeak, o.peakMiB);
      }
    }
    std::printf("  export %.3f s (the walk and the file %.3f s), peak %.1f MB\n", exportSeconds,
                exportWalk, exportPeak);
    Report("export peak memory", exportPeak, 32.0, " MB");
    if (s == 0) firstPeak = exportPeak;
    lastPeak = exportPeak;
    if (haveOgr) {
      std::printf("  ogr2ogr -f CSV %.3f s, peak %.1f MB\n", ogrSeconds, ogrPeak);
      Report("CSV export / ogr2ogr", exportSeconds / ogrSeconds, 0.5);
    } else {
      std::printf("  ogr2ogr: not installed, skipped\n");
    }
    if (python && s == 0) {
      const MeasuredRun p = RunMeasured({kPython, "-c", script, table, folder + "/python.csv"});
      if (p.ok) {
        std::printf("  python3 dbfread + csv %.3f s, peak %.1f MB\n", p.seconds, p.peakMiB);
        Report("CSV export / python3 dbfread + csv", exportSeconds / p.seconds, 0.5);
      } else {
        std::printf("  python3 dbfread: not installed or failed, skipped\n");
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  if (sizes.size() > 1) {
    std::printf("From %lld to %lld records\n", static_cast<long long>(sizes.front()),
                static_cast<long long>(sizes.back()));
    Report("export peak memory growth", lastPeak - firstPeak, 2.0, " MB");
  }
  std::printf("%s\n", misses == 0 ? "All targets met" : "Some targets missed");
  return misses == 0 ? 0 : 1;
}
