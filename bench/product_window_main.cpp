// The product window on a table of a million records: showing the window
// (which opens the table and fills one screen of the grid) and jumping to
// the last record must each take under a second, and the process may grow
// by less than 100 MB while it does, since the grid reads only the records
// it shows. Run by hand from a release build (README.md); exits 1 when a
// target is missed.
//
//   product_window [--records N]
#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "dataset/dataset.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/services/engine_start.h"
#include "products/catdat_form.h"
#include "products/db_grid.h"
#include "products/db_navigator.h"

namespace {

using Clock = std::chrono::steady_clock;

// Kilobytes of the process's resident set ("VmRSS") or its peak ("VmHWM").
long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t keyLength = std::strlen(key);
  while (std::getline(status, line)) {
    if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength && line[keyLength] == ':')
      return std::strtol(line.c_str() + keyLength + 1, nullptr, 10);
  }
  return -1;
}

// A dBASE III product table (ITEM C 20, SIZE C 6, PRICE C 10), written in
// one pass.
bool WriteTable(const std::string& path, long records) {
  struct Field {
    const char* name;
    int width;
  };
  const Field fields[] = {{"ITEM", 20}, {"SIZE", 6}, {"PRICE", 10}};
  const int recordLength = 1 + 20 + 6 + 10;
  const int headerLength = 32 + 32 * 3 + 1;
  std::string header(32, '\0');
  header[0] = 0x03;
  header[1] = 126;
  header[2] = 12;
  header[3] = 18;
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>((records >> (8 * i)) & 0xFF);
  header[8] = static_cast<char>(headerLength & 0xFF);
  header[9] = static_cast<char>(headerLength >> 8);
  header[10] = static_cast<char>(recordLength);
  header[29] = 0x01;
  for (const Field& f : fields) {
    std::string d(32, '\0');
    d.replace(0, std::strlen(f.name), f.name);
    d[11] = 'C';
    d[16] = static_cast<char>(f.width);
    header += d;
  }
  header += '\x0D';
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  std::string chunk;
  char record[64];
  for (long n = 1; n <= records; ++n) {
    std::snprintf(record, sizeof record, " %-20.20s%-6.6s%10.2f",
                  ("Product " + std::to_string(n)).c_str(), "M",
                  static_cast<double>(n % 1000) + 0.95);
    chunk.append(record, recordLength);
    if (chunk.size() >= (1u << 20)) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  chunk += '\x1A';
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  return static_cast<bool>(out);
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Lets the window be laid out and painted.
void Settle(QWidget& window) {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  window.repaint();
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  long records = 1000000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--records") == 0) records = std::strtol(argv[i + 1], nullptr, 10);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir folder;
  if (!folder.isValid()) return 2;
  const std::string table = folder.filePath("catalog.dbf").toStdString();
  if (!WriteTable(table, records)) {
    std::fprintf(stderr, "product_window: cannot write %s\n", table.c_str());
    return 2;
  }
  vestrel::EngineStartOptions options;
  options.programFolder = folder.path().toStdString();
  options.aliasFilePath = "/nonexistent/vestrel.cfg";
  vestrel::EngineStart(options);

  int failures = 0;
  {
    wareloom::DataPrompts prompts;
    prompts.showError = [&](QWidget*, const QString& text) {
      std::fprintf(stderr, "product_window: %s\n", text.toLocal8Bit().constData());
      ++failures;
    };
    const long baseKb = StatusKb("VmRSS");
    wareloom::TcatdatForm form;
    form.SetPrompts(prompts);

    const Clock::time_point showStart = Clock::now();
    form.show();
    Settle(form);
    const double show = Seconds(showStart);
    const QString firstCell =
        form.DBGrid1->Model()->index(0, 0).data(Qt::DisplayRole).toString().trimmed();

    const Clock::time_point lastStart = Clock::now();
    form.DBNavigator1->Button(wareloom::TNavigateBtn::nbLast)->click();
    Settle(form);
    const double last = Seconds(lastStart);
    const int lastRow = form.DBGrid1->View()->currentIndex().row();
    const QString lastCell =
        form.DBGrid1->Model()->index(lastRow, 0).data(Qt::DisplayRole).toString().trimmed();

    // The scroll bar's slider let go in the middle of the table.
    QScrollBar* bar = form.DBGrid1->ScrollBar();
    const Clock::time_point middleStart = Clock::now();
    bar->setSliderPosition(static_cast<int>(records / 2));
    emit bar->sliderReleased();
    Settle(form);
    const double middle = Seconds(middleStart);
    const int middleRecord = form.Table1->RecNo();
    const long grownKb = StatusKb("VmHWM") - baseKb;

    // What the open window adds to a walk of the dataset: 100,000 records
    // with the window shown, then hidden. A plain walk (no target): the grid
    // follows every move. A snapshot walk reading every field as text, as
    // Build Local's and export's: the grid takes the walk once at its end,
    // so the window shown may cost at most a quarter more (the best of three
    // of each, alternated).
    auto walk = [&](bool snapshot) {
      const Clock::time_point start = Clock::now();
      std::optional<dataset::TSnapshotWalk> scope;
      if (snapshot) scope.emplace(*form.Table1);
      size_t bytes = 0;
      form.Table1->First();
      for (int n = 0; n < 100000 && !form.Table1->Eof(); ++n) {
        if (snapshot) {
          for (int f = 0; f < form.Table1->FieldCount(); ++f)
            bytes += form.Table1->Fields()[f].AsString().size();
        }
        form.Table1->Next();
      }
      scope.reset();
      const double seconds = Seconds(start);
      return bytes > 0 || !snapshot ? seconds : -1.0;
    };
    const double walkShown = walk(false);
    double snapshotShown = 1e300, snapshotHidden = 1e300;
    for (int i = 0; i < 3; ++i) snapshotShown = std::min(snapshotShown, walk(true));
    const QString snapshotCell = form.DBGrid1->Model()
                                     ->index(form.DBGrid1->View()->currentIndex().row(), 0)
                                     .data(Qt::DisplayRole)
                                     .toString()
                                     .trimmed();
    form.hide();
    const double walkHidden = walk(false);
    for (int i = 0; i < 3; ++i) snapshotHidden = std::min(snapshotHidden, walk(true));

    std::printf("Product window on %ld records (%d rows shown)\n", records,
                form.DBGrid1->VisibleRows());
    std::printf("  show (open, first screen)   %8.3f s  (target < 1.000 s)  %s\n", show,
                show < 1.0 ? "pass" : "FAIL");
    std::printf("  jump to the last record     %8.3f s  (target < 1.000 s)  %s\n", last,
                last < 1.0 ? "pass" : "FAIL");
    std::printf("  scroll bar to the middle    %8.3f s  (target < 1.000 s)  %s  (record %d)\n",
                middle, middle < 1.0 ? "pass" : "FAIL", middleRecord);
    std::printf("  process growth (peak RSS)   %8.1f MB (target < 100 MB)   %s\n",
                static_cast<double>(grownKb) / 1024.0, grownKb < 100 * 1024 ? "pass" : "FAIL");
    std::printf("  walk of 100000 records: window shown %.3f s, hidden %.3f s\n", walkShown,
                walkHidden);
    const double snapshotRatio = snapshotShown / snapshotHidden;
    const bool snapshotPass =
        snapshotHidden > 0 && snapshotRatio <= 1.25 &&
        snapshotCell == QStringLiteral("Product %1").arg(std::min(records, 100001L));
    std::printf(
        "  snapshot walk of 100000 records, every field as text: window shown %.3f s,"
        " hidden %.3f s\n",
        snapshotShown, snapshotHidden);
    std::printf("  %-46s %7.2fx  (target <= 1.25x)  %s  (grid on \"%s\")\n",
                "snapshot walk, window shown / hidden", snapshotRatio,
                snapshotPass ? "pass" : "FAIL", snapshotCell.toLocal8Bit().constData());
    if (!snapshotPass) ++failures;
    std::printf("  first row \"%s\", last row \"%s\" of %d records\n",
                firstCell.toLocal8Bit().constData(), lastCell.toLocal8Bit().constData(),
                form.Table1->RecordCount());
    const bool rightRecords = firstCell == QStringLiteral("Product 1") &&
                              lastCell == QStringLiteral("Product %1").arg(records);
    if (!rightRecords) std::printf("  the grid does not show the first and the last record\n");
    if (show >= 1.0 || last >= 1.0 || middle >= 1.0 || grownKb >= 100 * 1024 || !rightRecords)
      ++failures;
    form.Table1->Close();
  }
  vestrel::EngineStop();
  std::printf(failures == 0 ? "All targets met\n" : "Target missed\n");
  return failures == 0 ? 0 : 1;
}
