// CSV import against the raw append of the same records and against Python.
//
//   import  a CSV file of N rows of five fields (NAME C 20, PRICE N 10.2,
//           QTY N 8, SOLD D, ACTIVE L) read, checked and appended to a shared
//           table through the product dataset under one table lock;
//   raw     the same records appended through DbfFile (values put field by
//           field, AppendRecord each) under one table lock;
//   python  python3-dbf appending the same records.
//
//   csv_import_ratio [--rows N] [--repeat N]
//
// Targets: import at most 2 times raw, and at least 10 times python3-dbf.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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
constexpr const char* kPythonSpecs = "NAME C(20); PRICE N(10,2); QTY N(8,0); SOLD D; ACTIVE L";

int misses = 0;

void Report(const char* what, double ratio, double target, bool atMost) {
  const bool pass = atMost ? ratio <= target : ratio >= target;
  if (!pass) ++misses;
  std::printf("  %-44s %6.2fx  (target %s %.2fx)  %s\n", what, ratio, atMost ? "<=" : ">=", target,
              pass ? "pass" : "MISS");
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

double Seconds(const std::function<bool()>& run, bool* ok) {
  const auto start = std::chrono::steady_clock::now();
  *ok = run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool ImportRun(const std::string& folder, const std::string& csvPath, int64_t rows) {
  if (!MakeTable(folder + "/import.dbf")) return false;
  vestrel::TVestrelDataSet set;
  set.SetDatabaseName(folder);
  set.SetTableName("import.dbf");
  const wareloom::ImportPlan plan = wareloom::PlanImportFile(set, csvPath);
  if (!plan.Ready() || set.Table() == nullptr || !set.Table()->lockingEnabled) return false;
  return wareloom::RunImport(set, plan, [](int32_t, int32_t) { return true; }).appended == rows;
}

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
  int ends[2];
  if (pipe(ends) != 0) return false;
  const std::string path = folder + "/python.dbf";
  const std::string count = std::to_string(rows);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(ends[1], 1);
    close(ends[0]);
    close(ends[1]);
    execl(kPython, kPython, "-c", script, path.c_str(), kPythonSpecs, count.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(ends[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(ends[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return false;
  *seconds = std::strtod(out.c_str(), nullptr);
  return *seconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t rows = 100000, repeat = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const long long value = std::atoll(argv[i + 1]);
    if (arg == "--rows" && value > 0) {
      rows = value;
    } else if (arg == "--repeat" && value > 0) {
      repeat = value;
    } else {
      std::fprintf(stderr, "usage: csv_import_ratio [--rows N] [--repeat N]\n");
      return 2;
    }
  }
  vestrel::EngineStartOptions options;
  options.programFolder = platform::ProgramFolder();
  options.shortDateFormat = "M/d/yy";
  options.dateSeparator = "/";
  vestrel::EngineStart(options);

  std::string folder = (std::filesystem::temp_directory_path() / "csv-import-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string csvPath = folder + "/products.csv";
  {
    const std::string csv = CsvFile(rows);
    std::FILE* out = std::fopen(csvPath.c_str(), "wb");
    if (!out || std::fwrite(csv.data(), 1, csv.size(), out) != csv.size() ||
        std::fclose(out) != 0) {
      std::perror("writing the CSV file");
      return 1;
    }
  }

  std::printf("Import of %lld CSV rows of five fields, one table lock\n",
              static_cast<long long>(rows));
  // Alternated, best of `repeat` each, so that a slow spell falls on both.
  double import = 1e300, raw = 1e300;
  for (int64_t r = 0; r < repeat; ++r) {
    bool ok = false;
    import = std::min(import, Seconds([&] { return ImportRun(folder, csvPath, rows);
  }, &ok));
  if (!ok) {
    std::printf("  import failed\n");
    return 1;
  }
  raw = std::min(raw, Seconds([&] { return RawRun(folder, rows); }, &ok));
  if (!ok) {
    std::printf("  raw append failed\n");
    return 1;
  }
}
std::printf("  import %.3f s (file read, parse, check, append), raw append %.3f s\n", import, raw);
Report("CSV import / raw append under one lock", import / raw, 2.0, true);
double python = 0;
if (PythonRun(folder, rows, &python)) {
  std::printf("  python3 dbf %.3f s\n", python);
  Report("python3 dbf appends / CSV import", python / import, 10.0, false);
} else {
  std::printf("  python3 dbf: not installed or failed, skipped\n");
}

vestrel::EngineStop();
std::error_code ignored;
std::filesystem::remove_all(folder, ignored);
std::printf("%s\n", misses == 0 ? "All targets met" : "Some targets missed");
return misses == 0 ? 0 : 1;
}
