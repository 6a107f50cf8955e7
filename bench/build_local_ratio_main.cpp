// build_local_ratio: Build Local of a product table of three character
// fields against its floor, build_local_floor (a C program that reads the
// table in 64 KiB blocks and writes the same rows), side by side in one run:
// the time at 100,000 and 1,000,000 products (target: at most 2 times the
// floor) and the peak memory at 5,000,000 (target: at most 64 MB). Each run
// is a process of its own, the two alternating, so that each one's peak
// memory (ru_maxrss from wait4) is its own; each process times its own work.
// It also times the product dataset's walk alone (every field as text), the
// part of Build Local that is not the page, and gives the modern page's peak
// memory at the memory size.
//
//   build_local_ratio [--repeat N] [--memory-records N]
//
// Build it without sanitizers (CMAKE_BUILD_TYPE=Release).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_table_header.h"
#include "catalog/build_local.h"
#include "dataset/dataset.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/services/engine_start.h"
#include "products/product_table.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace {

constexpr BenchField kFields[] = {
    {"ITEM", 'C', 30, 0}, {"SIZE", 'C', 10, 0}, {"PRICE", 'C', 10, 0}};
constexpr int kColumns = 3;
constexpr char kCellBackground[] = "Silver";
constexpr char kCellFontColour[] = "Black";

// Writes catalog.dbf of `records` products into `folder`, a block at a time.
bool WriteTable(const std::string& folder, long records) {
  FILE* file = std::fopen((folder + "/catalog.dbf").c_str(), "wb");
  if (!file) return false;
  const std::vector<uint8_t> header = DbaseIIIHeader(records, kFields, kColumns);
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  std::string block, field;
  auto put = [&](const std::string& text, size_t width) {
    field = text;
    field.resize(width, ' ');
    block += field;
  };
  for (long r = 1; ok && r <= records; ++r) {
    const std::string n = std::to_string(r);
    block += ' ';
    put("Item " + n, kFields[0].width);
    put(n + " cm", kFields[1].width);
    put(n + ".95", kFields[2].width);
    if (block.size() >= (1 << 20) || r == records) {
      ok = std::fwrite(block.data(), 1, block.size(), file) == block.size();
      block.clear();
    }
  }
  ok = ok && std::fputc(0x1A, file) != EOF;
  return std::fclose(file) == 0 && ok;
}

void WriteSettings(const QString& folder) {
  wareloom::SettingsStore store(folder + "/config");
  const char* headings[kColumns] = {"Item", "Size", "Price"};
  for (int i = 0; i < kColumns; ++i)
    store.WriteString(wareloom::keys::kDatabase, wareloom::keys::kHeadingKeys[i], headings[i]);
  store.WriteInteger(wareloom::keys::kDatabase, wareloom::keys::kColumns, kColumns);
  store.WriteString(wareloom::keys::kTableSetup, wareloom::keys::kTableCellBkColor,
                    kCellBackground);
  store.WriteString(wareloom::keys::kTableSetup, wareloom::keys::kTableCellFontColor,
                    kCellFontColour);
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The child's side: Build Local in `folder` (the program folder and the
// working directory) in `style`, then, when asked, the walk alone. Prints
// the seconds of each, one a line.
int Child(const char* folder, wareloom::PageStyle style, bool walk) {
  vestrel::EngineStartOptions options;
  options.programFolder = folder;
  options.shortDateFormat = "M/d/yy";
  options.dateSeparator = "/";
  vestrel::EngineStart(options);
  QDir::setCurrent(QString::fromLocal8Bit(folder));
  wareloom::SettingsStore store(QString::fromLocal8Bit(folder) + "/config");
  auto start = std::chrono::steady_clock::now();
  {
    vestrel::TVestrelDataSet products;
    wareloom::SetUpProductTable(products);
    wareloom::BuildLocal(products, store, nullptr, style);
  }
  std::printf("%.6f\n", Since(start));
  if (walk) {
    start = std::chrono::steady_clock::now();
    vestrel::TVestrelDataSet products;
    wareloom::SetUpProductTable(products);
    products.Open();
    size_t bytes = 0;
    for (products.First(); !products.Eof(); products.Next()) {
      for (int f = 0; f < kColumns; ++f) bytes += products.Fields()[f].AsString().size();
    }
    std::printf("%.6f\n", Since(start));
    if (bytes == 0) return 1;
  }
  vestrel::EngineStop();
  return 0;
}

struct Run {
  bool ok = false;
  std::vector<double> seconds;  // as the process printed them
  double peakMb = 0;
};

// Runs `argv` with its output in a pipe; its figures and peak memory.
Run Spawn(const std::vector<std::string>& args) {
  Run run;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return run;
  const pid_t child = fork();
  if (child < 0) return run;
  if (child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return run;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  for (const char* p = text.c_str(); *p;) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) break;
    run.seconds.push_back(v);
    p = end;
  }
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures {
  double floor = 0, build = 0, walk = 0, floorMb = 0, buildMb = 0;
  bool ok = true;
};

// `repeat` runs of each, alternating; medians (peaks: the largest).
Figures Measure(const std::string& self, const std::string& folder, long repeat, bool walk,
                bool modern = false) {
  Figures f;
  std::vector<double> floors, builds, walks;
  for (long i = 0; i < repeat && f.ok; ++i) {
    const Run floor =
        Spawn({WARELOOM_BUILD_LOCAL_FLOOR, folder + "/catalog.dbf", folder + "/floor.htm",
               std::to_string(kColumns), kCellBackground, kCellFontColour});
    std::vector<std::string> args{self, "--child", folder};
    if (walk) args.push_back("--walk");
    if (modern) args.push_back("--modern");
    const Run build = Spawn(args);
    f.ok =
        floor.ok && build.ok && !floor.seconds.empty() && build.seconds.size() == (walk ? 2u : 1u);
    if (!f.ok) break;
    floors.push_back(floor.seconds[0]);
    builds.push_back(build.seconds[0]);
    if (walk) walks.push_back(build.seconds[1]);
    f.floorMb = std::max(f.floorMb, floor.peakMb);
    f.buildMb = std::max(f.buildMb, build.peakMb);
  }
  f.floor = Median(floors);
  f.build = Median(builds);
  f.walk = Median(walks);
  return f;
}

// Whether the page holds the floor's rows, in one piece.
bool SameRows(const std::string& folder) {
  QFile page(QString::fromStdString(folder + "/catalog.htm"));
  QFile floor(QString::fromStdString(folder + "/floor.htm"));
  if (!page.open(QIODevice::ReadOnly) || !floor.open(QIODevice::ReadOnly)) return false;
  const QByteArray rows = floor.readAll();
  return !rows.isEmpty() && page.readAll().contains(rows);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
    bool walk = false, modern = false;
    for (int i = 3; i < argc; ++i) {
      walk = walk || std::strcmp(argv[i], "--walk") == 0;
      modern = modern || std::strcmp(argv[i], "--modern") == 0;
    }
    return Child(argv[2], modern ? wareloom::PageStyle::kModern : wareloom::PageStyle::kClassic,
                 walk);
  }
  long repeat = 5;
  long memoryRecords = 5000000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--memory-records") == 0) memoryRecords = std::atol(argv[i + 1]);
  }
  char self[4096];
  const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
  if (repeat < 1 || memoryRecords < 1 || selfLength <= 0) {
    std::fprintf(stderr, "usage: build_local_ratio [--repeat N] [--memory-records N]\n");
    return 2;
  }
  self[selfLength] = '\0';

  struct Size {
    long records;
    bool timed;  // else the peak memory is the target
  } sizes[] = {{100000, true}, {1000000, true}, {memoryRecords, false}};
  std::printf(
      "Build Local (classic page, three character fields) against build_local_floor, a C program "
      "that reads the table in 64 KiB blocks and writes the same rows; each a process of its own, "
      "alternating, median of %ld (the memory size: one run)\n",
      repeat);
  bool pass = true;
  for (const Size& size : sizes) {
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString();
    if (!folder.isValid() || !WriteTable(path, size.records)) {
      std::perror("writing the table");
      return 1;
    }
    WriteSettings(folder.path());
    const Figures f = Measure(self, path, size.timed ? repeat : 1, size.timed);
    if (!f.ok || (size.records == 100000 && !SameRows(path))) {
      std::printf("  %ld products: FAILED (a run failed or the rows differ)\n", size.records);
      return 1;
    }
    const double ratio = f.build / f.floor;
    std::printf("  %8ld products: floor %.3f s %.1f MB, Build Local %.3f s %.1f MB", size.records,
                f.floor, f.floorMb, f.build, f.buildMb);
    if (size.timed) std::printf(", the dataset's walk alone %.3f s", f.walk);
    std::printf("\n");
    if (size.timed) {
      const bool ok = ratio <= 2.0;
      pass = pass && ok;
      std::printf("  %-46s %7.2fx  (target <= 2.00x)  %s\n",
                  ("Build Local / floor, " + std::to_string(size.records)).c_str(), ratio,
                  ok ? "pass" : "MISS");
    } else {
      const bool ok = f.buildMb <= 64.0;
      pass = pass && ok;
      std::printf("  %-46s %7.1f MB (target <= 64 MB)  %s  (time %.2fx the floor)\n",
                  ("Build Local peak memory, " + std::to_string(size.records)).c_str(), f.buildMb,
                  ok ? "pass" : "MISS", ratio);
      const Figures m = Measure(self, path, 1, false, true);
      const bool modernOk = m.ok && m.buildMb <= 64.0;
      pass = pass && modernOk;
      std::printf("  %-46s %7.1f MB (target <= 64 MB)  %s  (%.3f s)\n",
                  ("the modern page's peak memory, " + std::to_string(size.records)).c_str(),
                  m.buildMb, modernOk ? "pass" : "MISS", m.build);
    }
  }
  return pass ? 0 : 1;
}
