// build_local_ratio: Build Local of a 100,000-record product table of five
// character fields, against what it cannot do without: a full scan of the
// same table through DbfFile (every field through GetString) plus writing a
// file of the page's size. Target: at most 1.5 times.
//
//   build_local_ratio [--records N] [--repeat N]
//
// Build it without sanitizers (CMAKE_BUILD_TYPE=Release).
#include <stdlib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/build_local.h"
#include "catalog/dbf_fixture_test.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/dbf_file.h"
#include "engine/services/engine_start.h"
#include "products/product_table.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace {

constexpr uint8_t kSharedReadWrite = 0x42;
constexpr int32_t kFieldCount = 5;

template <typename F>
double Seconds(F&& f, bool* ok) {
  auto start = std::chrono::steady_clock::now();
  *ok = f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool ScanAndWrite(const std::string& table, const QString& out, qint64 size, uint64_t* sum) {
  vestrel::DbfFile file(table, kSharedReadWrite);
  if (file.kindTag != vestrel::kKindDbfFile || !file.Activate()) return false;
  uint64_t s = 0;
  for (int32_t r = 1; r <= file.recordCount; ++r) {
    if (!file.GoToRecord(r)) return false;
    for (int32_t f = 1; f <= kFieldCount; ++f) s += file.GetString(f).size();
  }
  *sum = s;
  QFile page(out);
  if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  std::string bytes(static_cast<size_t>(size), 'x');
  return page.write(bytes.data(), size) == size;
}

}  // namespace

int main(int argc, char** argv) {
  long records = 100000;
  long repeat = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--records") == 0) records = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atol(argv[i + 1]);
  }
  QTemporaryDir folder;
  if (!folder.isValid() || records < 1 || repeat < 1) {
    std::fprintf(stderr, "usage: build_local_ratio [--records N] [--repeat N]\n");
    return 2;
  }
  vestrel::EngineStartOptions options;
  options.programFolder = folder.path().toStdString();
  options.shortDateFormat = "M/d/yy";
  options.dateSeparator = "/";
  vestrel::EngineStart(options);

  std::vector<wareloom::testing::DbfRecord> rows;
  rows.reserve(static_cast<size_t>(records));
  for (long r = 1; r <= records; ++r) {
    std::string n = std::to_string(r);
    rows.push_back({false, {"Item " + n, n + " cm", n + ".95", "Colour " + n, n}});
  }
  const std::string table = folder.filePath("catalog.dbf").toStdString();
  if (!wareloom::testing::WriteCharacterTable(
          table, {{"ITEM", 30}, {"SIZE", 10}, {"PRICE", 10}, {"COLOUR", 12}, {"STOCK", 8}}, rows)) {
    std::perror("writing the table");
    return 1;
  }
  wareloom::SettingsStore store(folder.filePath("config"));
  for (size_t i = 0; i < 5; ++i)
    store.WriteString(wareloom::keys::kDatabase, wareloom::keys::kHeadingKeys[i], "Heading");
  store.WriteInteger(wareloom::keys::kDatabase, wareloom::keys::kColumns, 5);
  QDir::setCurrent(folder.path());

  double build = 1e300, baseline = 1e300;
  bool okBuild = true, okBase = true;
  qint64 pageSize = 0;
  uint64_t sum = 0;
  // The two alternate, so that a slow spell of the machine falls on both.
  for (long i = 0; i < repeat; ++i) {
    bool ok = false;
    build = std::min(build, Seconds(
                                [&] {
                                  vestrel::TVestrelDataSet products;
                                  wareloom::SetUpProductTable(products);
                                  wareloom::LineList memo;
                                  wareloom::BuildLocal(products, memo, store, nullptr);
                                  return true;
                                },
                                &ok));
    okBuild = okBuild && ok;
    pageSize = QFile(folder.filePath("catalog.htm")).size();
    baseline = std::min(
        baseline,
        Seconds(
            [&] { return ScanAndWrite(table, folder.filePath("same-size.htm"), pageSize, &sum); },
            &ok));
    okBase = okBase && ok;
  }
  // Where Build Local's time goes: the walk that builds the lines, joining
  // them into the page's text, and the write.
  double walk = 0, join = 0, write = 0;
  {
    vestrel::TVestrelDataSet products;
    wareloom::SetUpProductTable(products);
    wareloom::LineList memo;
    wareloom::CatalogPageSettings settings = wareloom::ReadCatalogSettings(store);
    bool ok = false;
    walk = Seconds(
        [&] {
          wareloom::BuildCatalogPage(settings, "1/1/00", products, memo);
          return true;
        },
        &ok);
    std::string text;
    join = Seconds(
        [&] {
          text = memo.Text();
          return true;
        },
        &ok);
    write = Seconds(
        [&] {
          wareloom::WritePageFile(folder.filePath("catalog.htm"), text);
          return true;
        },
        &ok);
  }
  vestrel::EngineStop();
  if (!okBuild || !okBase) {
    std::printf("  %s FAILED\n", okBuild ? "scan and write" : "Build Local");
    return 1;
  }
  double ratio = build / baseline;
  bool pass = ratio <= 1.5;
  std::printf("Build Local of %ld records, five character fields, page %lld bytes\n", records,
              static_cast<long long>(pageSize));
  std::printf("  DbfFile scan + write %.3f s, Build Local %.3f s\n", baseline, build);
  std::printf("  Build Local's parts: walk and lines %.3f s, text %.3f s, write %.3f s\n", walk,
              join, write);
  std::printf("  %-46s %7.2fx  (target <= 1.50x)  %s\n", "Build Local / scan + write", ratio,
              pass ? "pass" : "MISS");
  return pass ? 0 : 1;
}
