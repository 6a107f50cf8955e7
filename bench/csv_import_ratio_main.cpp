// CSV import against ogr2ogr, against the raw append of the same records and
// against Python, side by side in one run.
//
//   import  a CSV file of N rows of five fields (NAME C 20, PRICE N 10.2,
//           QTY N 8, SOLD D, ACTIVE L) read, checked and appended to a shared
//           table through the product dataset under one table lock, in a
//           process of its own (its time from start to end, its peak memory);
//   ogr2ogr the same file made into a table of the same fields (a .csvt file
//           beside it gives ogr2ogr the types and widths), a process too;
//   raw     the same records appended through DbfFile (values put field by
//           field, AppendRecord each) under one table lock;
//   python  python3-dbf appending the same records (the first size only).
//
//   csv_import_ratio [--rows N[,N...]] [--repeat N] [--no-python]
//
// Targets: import at most 0.5 times ogr2ogr's time and 2 times the raw
// append's, at least 10 times faster than python3-dbf, and at most 1.5 MB of
// memory per 10,000 rows beyond the file itself (the import's peak less the
// peak of the same program that only opens the table, less the file's size).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/measured_run.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "engine/services/dates.h"
#include "engine/services/engine_start.h"
#include "platform/program_folder.h"
#include "products/csv_import.h"

namespace {

constexpr uint8_t kSharedReadWrite = 0x42;
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kOgr2ogr = "/usr/bin/ogr2ogr";
constexpr const char* kPythonSpecs = "NAME C(20); PRICE N(10,2); QTY N(8,0); SOLD D; ACTIVE L";

int misses = 0;

void Report(const std::string& what, double ratio, double target, bool atMost,
            const char* unit = "x") {
  const bool pass = atMost ? ratio <= target : ratio >= target;
  if (!pass) ++misses;
  std::printf("  %-50s %7.2f%s  (target %s %.2f%s)  %s\n", what.c_str(), ratio, unit,
              atMost ? "<=" : ">=", target, unit, pass ? "pass" : "MISS");
}

void StartEngine() {
  vestrel::EngineStartOptions options;
  options.programFolder = platform::ProgramFolder();
  options.aliasFilePath = "/nonexistent/vestrel.cfg";
  options.shortDateFormat = "M/d/yy";
  options.dateSeparator = "/";
  vestrel::EngineStart(options);
}

bool MakeTable(const std::string& path) {
  std::filesystem::remove(path);
  vestrel::DbfCreator creator(path);
  return creator.AddField("NAME", 'C', 20, 0) && creator.AddField("PRICE", 'N', 10, 2) &&
         creator.AddField("QTY", 'N', 8, 0) && creator.AddField("SOLD", 'D', 8, 0) &&
         creator.AddField("ACTIVE", 'L', 1, 0);
}

// Row i as CSV; the raw append and Python store the same values.
std::string CsvFile(int64_t rows) {
  std::string csv = "NAME,PRICE,QTY,SOLD,ACTIVE\r\n";
  char line[96];
  for (int64_t i = 1; i <= rows; ++i) {
    std::snprintf(line, sizeof line, "Item %lld,%.2f,%d,2024-%02d-%02d,%c\r\n",
                  static_cast<long long>(i), static_cast<double>(i % 100000) * 0.25,
                  static_cast<int>(i % 1000), static_cast<int>(i % 12 + 1),
                  static_cast<int>(i % 28 + 1), i % 2 == 0 ? 'T' : 'F');
    csv += line;
  }
  return csv;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  return out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() &&
         std::fclose(out) == 0;
}

double Seconds(const std::function<bool()>& run, bool* ok) {
  const auto start = std::chrono::steady_clock::now();
  *ok = run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- the child processes ----

// The program's own footprint: the engine started, the table made and
// opened through the dataset, nothing read; prints its peak memory.
int BaselineChild(const std::string& folder) {
  StartEngine();
  if (!MakeTable(folder + "/import.dbf")) return 1;
  vestrel::TVestrelDataSet set;
  set.SetDatabaseName(folder);
  set.SetTableName("import.dbf");
  set.Open();
  set.Close();
  vestrel::EngineStop();
  std::printf("%.2f\n", OwnPeakMiB());
  return 0;
}

// The import as the program makes it; prints the plan's and the append's
// seconds and its peak memory.
int ImportChild(const std::string& folder, const std::string& csvPath, int64_t rows) {
  StartEngine();
  if (!MakeTable(folder + "/import.dbf")) return 1;
  vestrel::TVestrelDataSet set;
  set.SetDatabaseName(folder);
  set.SetTableName("import.dbf");
  const auto start = std::chrono::steady_clock::now();
  const wareloom::ImportPlan plan = wareloom::PlanImportFile(set, csvPath);
  const auto planned = std::chrono::steady_clock::now();
  if (!plan.Ready() || set.Table() == nullptr || !set.Table()->lockingEnabled) return 1;
  const int32_t appended =
      wareloom::RunImport(set, plan, [](int32_t, int32_t) { return true; }).appended;
  const auto end = std::chrono::steady_clock::now();
  set.Close();
  vestrel::EngineStop();
  std::printf("%.4f %.4f %.2f\n", std::chrono::duration<double>(planned - start).count(),
              std::chrono::duration<double>(end - planned).count(), OwnPeakMiB());
  return appended == rows ? 0 : 1;
}

// ---- in this process ----

bool RawRun(const std::string& folder, int64_t rows) {
  const std::string path = folder + "/raw.dbf";
  if (!MakeTable(path)) return false;
  vestrel::DbfFile table(path, kSharedReadWrite);
  if (table.kindTag != vestrel::kKindDbfFile || !table.Activate() || !table.lockingEnabled)
    return false;
  table.SetLockProtocol(0);
  if (!table.LockTable()) return false;
  for (int64_t i = 1; i <= rows; ++i) {
    table.BlankRecord();
    const bool ok = table.PutString(1, "Item " + std::to_string(i)) &&
                    table.PutNumber(2, static_cast<double>(i % 100000) * 0.25) &&
                    table.PutNumber(3, static_cast<double>(i % 1000)) &&
                    table.PutDate(4, vestrel::DayNumber(static_cast<int32_t>(i % 12 + 1),
                                                        static_cast<int32_t>(i % 28 + 1), 2024)) &&
                    table.PutLogical(5, i % 2 == 0) && table.AppendRecord();
    if (!ok) return false;
  }
  return table.ReleaseLock() && table.Close() && table.recordCount == rows;
}

bool PythonRun(const std::string& folder, int64_t rows, double* seconds) {
  const char* script =
      "import sys, time, datetime, dbf\n"
      "table = dbf.Table(sys.argv[1], sys.argv[2], dbf_type='db3')\n"
      "table.open(mode=dbf.READ_WRITE)\n"
      "count = int(sys.argv[3])\n"
      "start = time.perf_counter()\n"
      "for i in range(1, count + 1):\n"
      "    table.append(('Item %d' % i, (i % 100000) * 0.25, i % 1000,\n"
      "                  datetime.date(2024, i % 12 + 1, i % 28 + 1), i % 2 == 0))\n"
      "elapsed = time.perf_counter() - start\n"
      "table.close()\n"
      "print(elapsed)\n";
  const MeasuredRun run = RunMeasured(
      {kPython, "-c", script, folder + "/python.dbf", kPythonSpecs, std::to_string(rows)}, true);
  if (!run.ok) return false;
  *seconds = std::strtod(run.output.c_str(), nullptr);
  return *seconds > 0;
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
  if (argc >= 3 && std::string(argv[1]) == "--child") {
    const std::string what = argv[2];
    if (what == "baseline" && argc == 4) return BaselineChild(argv[3]);
    if (what == "import" && argc == 6) return ImportChild(argv[3], argv[4], std::atoll(argv[5]));
    return 2;
  }
  std::vector<int64_t> sizes = {100000, 1000000};
  int64_t repeat = 3;
  bool python = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rows" && i + 1 < argc) {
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
                   "usage: csv_import_ratio [--rows N[,N...]] [--repeat N] [--no-python]\n");
      return 2;
    }
  }
  StartEngine();
  const std::string self = SelfPath();
  const bool haveOgr = access(kOgr2ogr, X_OK) == 0;

  for (size_t s = 0; s < sizes.size(); ++s) {
    const int64_t rows = sizes[s];
    std::string folder = (std::filesystem::temp_directory_path() / "csv-import-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    const std::string csvPath = folder + "/products.csv";
    double fileMiB = 0;
    {
      // Not held while the children run (see measured_run.h).
      const std::string csv = CsvFile(rows);
      fileMiB = static_cast<double>(csv.size()) / (1 << 20);
      if (!WriteFile(csvPath, csv) ||
          !WriteFile(folder + "/products.csvt",
                     "\"String(20)\",\"Real(10.2)\",\"Integer(8)\",\"Date\",\"String(1)\"\n")) {
        std::perror("writing the CSV file");
        return 1;
      }
    }

    std::printf("Import of %lld CSV rows of five fields (%.1f MB), one table lock\n",
                static_cast<long long>(rows), fileMiB);
    // Alternated, best of `repeat` each, so that a slow spell falls on all.
    MeasuredRun import, ogr;
    import.seconds = ogr.seconds = import.peakMiB = ogr.peakMiB = 1e300;
    double plan = 0, append = 0, raw = 1e300;
    for (int64_t r = 0; r < repeat; ++r) {
      const MeasuredRun i =
          RunMeasured({self, "--child", "import", folder, csvPath, std::to_string(rows)}, true);
      if (!i.ok) {
        std::printf("  import failed\n");
        return 1;
      }
      double p = 0, a = 0, peak = 0;
      std::sscanf(i.output.c_str(), "%lf %lf %lf", &p, &a, &peak);
      if (i.seconds < import.seconds) {
        import.seconds = i.seconds;
        plan = p;
        append = a;
      }
      import.peakMiB = std::min(import.peakMiB, peak);
      if (haveOgr) {
        std::filesystem::remove_all(folder + "/ogr");
        const MeasuredRun o =
            RunMeasured({kOgr2ogr, "-f", "ESRI Shapefile", folder + "/ogr", csvPath});
        if (!o.ok) {
          std::printf("  ogr2ogr failed\n");
          return 1;
        }
        ogr.seconds = std::min(ogr.seconds, o.seconds);
        ogr.peakMiB = std::min(ogr.peakMiB, o.peakMiB);
      }
      bool ok = false;
      raw = std::min(raw, Seconds([&] { return RawRun(folder, rows); }, &ok));
      if (!ok) {
        std::printf("  raw append failed\n");
        return 1;
      }
    }
    const MeasuredRun base = RunMeasured({self, "--child", "baseline", folder}, true);
    double basePeak = 0;
    if (!base.ok || std::sscanf(base.output.c_str(), "%lf", &basePeak) != 1) {
      std::printf("  baseline run failed\n");
      return 1;
    }
    std::printf(
        "  import %.3f s (plan: read, parse, check, encode %.3f s; append %.3f s), "
        "peak %.1f MB\n",
        import.seconds, plan, append, import.peakMiB);
    std::printf("  the program opening the table only: peak %.1f MB\n", basePeak);
    if (haveOgr) {
      std::printf("  ogr2ogr %.3f s, peak %.1f MB\n", ogr.seconds, ogr.peakMiB);
      Report("CSV import / ogr2ogr", import.seconds / ogr.seconds, 0.5, true);
    } else {
      std::printf("  ogr2ogr: not installed, skipped\n");
    }
    std::printf("  raw append %.3f s\n", raw);
    Report("CSV import (in the process) / raw append", (plan + append) / raw, 2.0, true);
    const double beyond = import.peakMiB - basePeak - fileMiB;
    Report("memory beyond the file, per 10,000 rows", beyond / (static_cast<double>(rows) / 1e4),
           1.5, true, " MB");
    if (python && s == 0) {
      double seconds = 0;
      if (PythonRun(folder, rows, &seconds)) {
        std::printf("  python3 dbf %.3f s\n", seconds);
        Report("python3 dbf appends / CSV import", seconds / (plan + append), 10.0, false);
      } else {
        std::printf("  python3 dbf: not installed or failed, skipped\n");
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  vestrel::EngineStop();
  std::printf("%s\n", misses == 0 ? "All targets met" : "Some targets missed");
  return misses == 0 ? 0 : 1;
}
