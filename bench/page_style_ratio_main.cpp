// page_style_ratio: Build Local of a 100,000-record product table of five
// character fields in the modern style against the classic style, side by
// side in one run (the two alternate, best of each). Targets: the modern
// page no larger than the classic one, and its build at most 1.2 times as
// long.
//
//   page_style_ratio [--records N] [--repeat N]
//
// Build it without sanitizers (CMAKE_BUILD_TYPE=Release).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalog/build_local.h"
#include "catalog/dbf_fixture_test.h"
#include "catalog/modern_page.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/services/engine_start.h"
#include "products/product_table.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace {

// One Build Local in `style`; answers its seconds and the page's size.
double Build(const wareloom::SettingsStore& store, wareloom::PageStyle style, qint64* size) {
  auto start = std::chrono::steady_clock::now();
  {
    vestrel::TVestrelDataSet products;
    wareloom::SetUpProductTable(products);
    wareloom::BuildLocal(products, store, nullptr, style);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *size = QFile(wareloom::kCatalogFileName).size();
  return seconds;
}

// The walk that builds the lines of a page in memory, without the file.
template <typename F>
double Walk(F&& build) {
  vestrel::TVestrelDataSet products;
  wareloom::SetUpProductTable(products);
  wareloom::LineList memo;
  auto start = std::chrono::steady_clock::now();
  build(products, memo);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  long records = 100000;
  long repeat = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--records") == 0) records = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atol(argv[i + 1]);
  }
  QTemporaryDir folder;
  if (!folder.isValid() || records < 1 || repeat < 1) {
    std::fprintf(stderr, "usage: page_style_ratio [--records N] [--repeat N]\n");
    return 2;
  }
  vestrel::EngineStartOptions options;
  options.programFolder = folder.path().toStdString();
  options.shortDateFormat = "M/d/yy";
  options.dateSeparator = "/";
  vestrel::EngineStart(options);

  // The table and settings of build_local_ratio: five character fields, the
  // colours left empty (the classic page at its smallest).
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
  const char* headings[5] = {"Item", "Size", "Price", "Colour", "Stock"};
  for (size_t i = 0; i < 5; ++i)
    store.WriteString(wareloom::keys::kDatabase, wareloom::keys::kHeadingKeys[i], headings[i]);
  store.WriteInteger(wareloom::keys::kDatabase, wareloom::keys::kColumns, 5);
  QDir::setCurrent(folder.path());

  double classic = 1e300, modern = 1e300;
  qint64 classicSize = 0, modernSize = 0;
  // The two alternate, so that a slow spell of the machine falls on both.
  for (long i = 0; i < repeat; ++i) {
    classic = std::min(classic, Build(store, wareloom::PageStyle::kClassic, &classicSize));
    modern = std::min(modern, Build(store, wareloom::PageStyle::kModern, &modernSize));
  }
  // Where the time goes: the walk that builds the lines alone, each style.
  double classicWalk = 1e300, modernWalk = 1e300;
  const wareloom::CatalogPageSettings classicSettings = wareloom::ReadCatalogSettings(store);
  const wareloom::CatalogPageSettings modernSettings =
      wareloom::ReadCatalogSettings(store, wareloom::PageStyle::kModern);
  for (long i = 0; i < repeat; ++i) {
    classicWalk =
        std::min(classicWalk, Walk([&](dataset::TDataSet& products, wareloom::LineList& memo) {
                   wareloom::BuildCatalogPage(classicSettings, "1/1/00", products, memo);
                 }));
    modernWalk =
        std::min(modernWalk, Walk([&](dataset::TDataSet& products, wareloom::LineList& memo) {
                   wareloom::BuildModernPage(modernSettings, "en", products, memo);
                 }));
  }
  vestrel::EngineStop();
  const double ratio = modern / classic;
  const bool smaller = modernSize <= classicSize, faster = ratio <= 1.2;
  std::printf("Build Local of %ld records, five character fields, best of %ld\n", records, repeat);
  std::printf("  classic page %lld bytes in %.3f s\n", static_cast<long long>(classicSize),
              classic);
  std::printf("  modern page  %lld bytes in %.3f s\n", static_cast<long long>(modernSize), modern);
  std::printf("  the lines alone: classic %.3f s, modern %.3f s\n", classicWalk, modernWalk);
  std::printf("  %-46s %7.2f   (target <= 1.00)   %s\n", "modern / classic page size",
              static_cast<double>(modernSize) / static_cast<double>(classicSize),
              smaller ? "pass" : "MISS");
  std::printf("  %-46s %7.2fx  (target <= 1.20x)  %s\n", "modern / classic build time", ratio,
              faster ? "pass" : "MISS");
  return smaller && faster ? 0 : 1;
}
