// dbf_ratios: the table engine measured side by side with a plain loop and
// with other programs, in one run, on tables generated in a temporary folder.
// Each figure is printed with its ratio and whether it meets its target:
//
//   scan    a full scan through DbfFile (one read per record, every field
//           through GetString) against one pread per record on the same file;
//   dump    `dbftool dump` to /dev/null against GDAL's ogr2ogr (CSV) and
//           Python dbfread iterating every record;
//   append  locked appends to a shared table through DbfFile, records a
//           second, against Python dbf appending the same records.
//
//   dbf_ratios [--records N] [--appends N] [--repeat N] [--only scan|dump|append]
//
// Build it without sanitizers (CMAKE_BUILD_TYPE=Release); dbftool is looked
// for next to this program. A peer that is not installed is skipped.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_table_header.h"
#include "engine/dbf/dbf_file.h"
#include "engine/services/dates.h"
#include "engine/services/engine_start.h"
#include "platform/program_folder.h"

namespace {

constexpr uint8_t kSharedReadWrite = 0x42;
constexpr const char* kPython = "/usr/bin/python3";

// The five fields of every benchmark table.
constexpr BenchField kFields[] = {
    {"NAME", 'C', 20, 0}, {"PRICE", 'N', 10, 2}, {"QTY", 'N', 8, 0},
    {"SOLD", 'D', 8, 0},  {"ACTIVE", 'L', 1, 0},
};
constexpr int32_t kFieldCount = 5;
constexpr int32_t kRecordLength = 1 + 20 + 10 + 8 + 8 + 1;
constexpr int32_t kHeaderLength = 32 + 32 * kFieldCount + 1;
// The same structure in Python dbf's notation.
constexpr const char* kPythonSpecs = "NAME C(20); PRICE N(10,2); QTY N(8,0); SOLD D; ACTIVE L";

struct Values {
  std::string name;
  double price;
  int32_t qty;
  int32_t month, dayOfMonth, day;  // day: the day number of 2024-month-dayOfMonth
  bool active;
};

// Record i's values; the Python appender computes the same ones.
Values RecordValues(int64_t i) {
  Values v;
  v.name = "Item " + std::to_string(i);
  v.price = static_cast<double>(i % 100000) * 0.25;
  v.qty = static_cast<int32_t>(i % 1000);
  v.month = static_cast<int32_t>(i % 12 + 1);
  v.dayOfMonth = static_cast<int32_t>(i % 28 + 1);
  v.day = vestrel::DayNumber(v.month, v.dayOfMonth, 2024);
  v.active = i % 2 == 0;
  return v;
}

// Writes a dBASE III table of `records` generated records directly as bytes,
// so that the table under test does not depend on the engine's writer.
bool WriteTable(const std::string& path, int64_t records) {
  const std::vector<uint8_t> header = DbaseIIIHeader(records, kFields, kFieldCount);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
  std::vector<char> chunk;
  chunk.reserve(4096 * kRecordLength);
  for (int64_t i = 1; i <= records && ok; ++i) {
    Values v = RecordValues(i);
    char record[kRecordLength + 1];
    std::snprintf(record, sizeof record, " %-20.20s%10.2f%8d2024%02d%02d%c", v.name.c_str(),
                  v.price, static_cast<int>(v.qty), static_cast<int>(v.month),
                  static_cast<int>(v.dayOfMonth), v.active ? 'T' : 'F');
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

// The best of `repeat` runs: the file is in the page cache after the first.
double Best(int repeat, const std::function<bool()>& run, bool* ok) {
  double best = 1e300;
  *ok = true;
  for (int i = 0; i < repeat; ++i) {
    bool runOk = false;
    best = std::min(best, Seconds(run, &runOk));
    *ok = *ok && runOk;
  }
  return best;
}

// Runs a program with its standard output to /dev/null; true on exit 0.
bool RunQuietly(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a program and reads its standard output.
bool RunCapture(const std::vector<std::string>& argv, std::string* out) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(pipeEnds[1], 1);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) out->append(buffer, n);
  close(pipeEnds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Installed(const std::string& program) { return access(program.c_str(), X_OK) == 0; }

bool PythonHas(const char* module) {
  return Installed(kPython) && RunQuietly({kPython, "-c", std::string("import ") + module});
}

int misses = 0;

// Prints "what: figure", the ratio and pass/miss. `atMost` true: the ratio
// must not exceed the target; false: it must reach it.
void Report(const char* what, double ratio, double target, bool atMost, const char* unit) {
  bool pass = atMost ? ratio <= target : ratio >= target;
  if (!pass) ++misses;
  std::printf("  %-46s %7.2f%s  (target %s %.2f%s)  %s\n", what, ratio, unit,
              atMost ? "<=" : ">=", target, unit, pass ? "pass" : "MISS");
}

void Failed(const char* what) {
  ++misses;
  std::printf("  %-46s FAILED\n", what);
}

// ---- (a) scan ----

bool ScanEngine(const std::string& path, int64_t expected, uint64_t* checksum) {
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

bool ScanPread(const std::string& path, int64_t records, uint64_t* checksum) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  uint8_t record[kRecordLength];
  uint64_t sum = 0;
  bool ok = true;
  for (int64_t r = 0; r < records && ok; ++r) {
    ok = pread(fd, record, kRecordLength, kHeaderLength + r * kRecordLength) == kRecordLength;
    sum += record[1];
  }
  close(fd);
  *checksum = sum;
  return ok;
}

void RunScan(const std::string& path, int64_t records, int repeat) {
  std::printf("Full scan of %lld records, five fields, every field through GetString\n",
              static_cast<long long>(records));
  uint64_t sumEngine = 0, sumPread = 0;
  bool okEngine, okPread;
  // The two runs alternate, so that a slow spell of the machine falls on both
  // rather than on one of them; the best of each is compared.
  double plain = 1e300, engine = 1e300;
  okPread = okEngine = true;
  for (int i = 0; i < repeat; ++i) {
    bool ok = false;
    plain = std::min(plain, Seconds([&] { return ScanPread(path, records, &sumPread); }, &ok));
    okPread = okPread && ok;
    engine = std::min(engine, Seconds([&] { return ScanEngine(path, records, &sumEngine); }, &ok));
    okEngine = okEngine && ok;
  }
  if (!okPread) return Failed("pread loop");
  if (!okEngine) return Failed("DbfFile scan");
  std::printf("  pread loop %.3f s, DbfFile %.3f s (%.0f records/s)\n", plain, engine,
              records / engine);
  Report("DbfFile scan / pread loop", engine / plain, 1.3, true, "x");
}

// ---- (b) dump ----

void RunDump(const std::string& path, int64_t records, int repeat) {
  std::printf("Dump of the %lld-record table\n", static_cast<long long>(records));
  const std::string dbftool = platform::ProgramFolder() + "/dbftool";
  if (!Installed(dbftool)) return Failed("dbftool (not built next to dbf_ratios)");
  bool ok;
  double ours = Best(
      repeat,
      [&] {
        return RunQuietly({dbftool, "dump", path});
      },
      &ok);
  if (!ok) return Failed("dbftool dump");
  std::printf("  dbftool dump %.3f s\n", ours);
  if (Installed("/usr/bin/ogr2ogr")) {
    double ogr = Best(
        repeat,
        [&] {
          return RunQuietly({"/usr/bin/ogr2ogr", "-f", "CSV", "/vsistdout/", path});
        },
        &ok);
    if (!ok) {
      Failed("ogr2ogr -f CSV");
    } else {
      std::printf("  ogr2ogr -f CSV %.3f s\n", ogr);
      Report("ogr2ogr / dbftool dump", ogr / ours, 3.0, false, "x");
    }
  } else {
    std::printf("  ogr2ogr: not installed, skipped\n");
  }
  if (PythonHas("dbfread")) {
    const char* script =
        "import sys, dbfread\n"
        "for record in dbfread.DBF(sys.argv[1]):\n"
        "    pass\n";
    double py = Best(
        repeat,
        [&] {
          return RunQuietly({kPython, "-c", script, path});
        },
        &ok);
    if (!ok) {
      Failed("python3 dbfread");
    } else {
      std::printf("  python3 dbfread %.3f s\n", py);
      Report("dbfread / dbftool dump", py / ours, 6.0, false, "x");
    }
  } else {
    std::printf("  python3 dbfread: not installed, skipped\n");
  }
}

// ---- (c) append ----

bool AppendEngine(const std::string& path, int64_t count) {
  if (!WriteTable(path, 0)) return false;
  vestrel::DbfFile table(path, kSharedReadWrite);
  if (table.kindTag != vestrel::kKindDbfFile || !table.Activate()) return false;
  if (!table.lockingEnabled) return false;  // the figure is for a shared, locked table
  for (int64_t i = 1; i <= count; ++i) {
    Values v = RecordValues(i);
    table.BlankRecord();
    bool ok = table.PutString(1, v.name) && table.PutNumber(2, v.price) &&
              table.PutNumber(3, v.qty) && table.PutDate(4, v.day) &&
              table.PutLogical(5, v.active) && table.AppendRecord();
    if (!ok) return false;
  }
  return table.Close() && table.recordCount == count;
}

// Python dbf appending the same records; prints the seconds its loop took.
bool AppendPython(const std::string& path, int64_t count, double* seconds) {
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
  std::string out;
  if (!RunCapture({kPython, "-c", script, path, kPythonSpecs, std::to_string(count)}, &out))
    return false;
  *seconds = std::strtod(out.c_str(), nullptr);
  return *seconds > 0;
}

void RunAppend(const std::string& folder, int64_t count) {
  std::printf("%lld appends to a shared table, each locked\n", static_cast<long long>(count));
  bool ok;
  double ours = Seconds([&] { return AppendEngine(folder + "/append.dbf", count); }, &ok);
  if (!ok) return Failed("DbfFile appends");
  double rate = count / ours;
  std::printf("  DbfFile %.3f s\n", ours);
  Report("DbfFile appends", rate, 50000, false, " rec/s");
  if (PythonHas("dbf")) {
    double py = 0;
    if (!AppendPython(folder + "/append_py.dbf", count, &py)) {
      Failed("python3 dbf appends");
    } else {
      std::printf("  python3 dbf %.3f s (%.0f records/s)\n", py, count / py);
      Report("DbfFile / python3 dbf appends per second", py / ours, 5.0, false, "x");
    }
  } else {
    std::printf("  python3 dbf: not installed, skipped\n");
  }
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
  int64_t records = 1000000, appends = 100000, repeat = 3;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
      continue;
    }
    int64_t* target = arg == "--records"   ? &records
                      : arg == "--appends" ? &appends
                      : arg == "--repeat"  ? &repeat
                                           : nullptr;
    if (!target || i + 1 >= argc || !ParseCount(argv[++i], target)) {
      std::fprintf(stderr,
                   "usage: dbf_ratios [--records N] [--appends N] [--repeat N] "
                   "[--only scan|dump|append]\n");
      return 2;
    }
  }
  vestrel::EngineStartOptions options;
  options.programFolder = platform::ProgramFolder();
  options.shortDateFormat = "M/d/yy";
  options.dateSeparator = "/";
  vestrel::EngineStart(options);

  std::string folder = (std::filesystem::temp_directory_path() / "dbf-ratios-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string table = folder + "/scan.dbf";
  if (!WriteTable(table, records)) {
    std::perror("writing the table");
    return 1;
  }
  if (only.empty() || only == "scan") RunScan(table, records, static_cast<int>(repeat));
  if (only.empty() || only == "dump") RunDump(table, records, static_cast<int>(repeat));
  if (only.empty() || only == "append") RunAppend(folder, appends);

  vestrel::EngineStop();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::printf("%s\n", misses == 0 ? "All targets met" : "Some targets missed");
  return misses == 0 ? 0 : 1;
}
