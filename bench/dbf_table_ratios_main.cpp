// dbf_table_ratios: the table handler's sequential scan with read-ahead on
// (GoToRecord(TopRecord), then NextRecord to the end, as a dataset walks a
// table) against reading the same file in 64 KiB blocks with pread and
// looking at every record in them. Both loops add up the first field byte of
// every record, so neither can skip the records.
//
//   dbf_table_ratios [--records N] [--repeat N]
//
// Build it without sanitizers (CMAKE_BUILD_TYPE=Release). Exits 1 when the
// target is missed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_table_header.h"
#include "engine/access/dbf_table.h"
#include "engine/services/engine_start.h"
#include "platform/program_folder.h"

namespace {

constexpr uint8_t kSharedReadWrite = 0x42;
constexpr double kTarget = 2.0;

// The five fields of dbf_ratios' table: NAME C 20, PRICE N 10.2, QTY N 8,
// SOLD D, ACTIVE L; 48 bytes a record.
constexpr int32_t kFieldCount = 5;
constexpr int32_t kRecordLength = 48;
constexpr int32_t kHeaderLength = 32 + 32 * kFieldCount + 1;
constexpr size_t kBlock = 64 * 1024;

// Writes the table as bytes, so that the table under test does not depend on
// the engine's writer. Every 97th record carries the deletion mark.
bool WriteTable(const std::string& path, int64_t records) {
  return WriteFiveFieldTable(path, records, 97);
}

double Seconds(const std::function<bool()>& run, bool* ok) {
  auto start = std::chrono::steady_clock::now();
  *ok = run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The table handler with read-ahead on, deleted records shown (as a block
// reader sees them): GoToRecord over every record in file order.
bool ScanTable(const std::string& path, int64_t expected, uint64_t* checksum) {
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

// pread in 64 KiB blocks; each whole record in the block is looked at.
bool ScanBlocks(const std::string& path, int64_t records, uint64_t* checksum) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  std::vector<uint8_t> block(kBlock);
  uint64_t sum = 0;
  int64_t seen = 0;
  off_t at = kHeaderLength;
  for (;;) {
    const ssize_t n = pread(fd, block.data(), block.size(), at);
    if (n <= 0) break;
    const int64_t whole = n / kRecordLength;
    for (int64_t r = 0; r < whole && seen < records; ++r, ++seen) {
      sum += block[static_cast<size_t>(r * kRecordLength + 1)];
    }
    if (whole == 0 || seen == records) break;
    at += whole * kRecordLength;
  }
  close(fd);
  *checksum = sum;
  return seen == records;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t records = 1000000;
  int repeat = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--records") {
      records = std::atoll(argv[i + 1]);
    } else if (option == "--repeat") {
      repeat = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: dbf_table_ratios [--records N] [--repeat N]\n");
      return 2;
    }
  }
  vestrel::EngineStartOptions options;
  options.programFolder = platform::ProgramFolder();
  vestrel::EngineStart(options);

  std::string folder =
      (std::filesystem::temp_directory_path() / "dbf_table_ratios_XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string path = folder + "/scan.dbf";
  int status = 0;
  if (!WriteTable(path, records)) {
    std::printf("cannot write %s\n", path.c_str());
    status = 1;
  } else {
    std::printf("DbfTable scan of %lld records with read-ahead on, against 64 KiB preads\n",
                static_cast<long long>(records));
    // The two loops alternate, so that a slow spell of the machine falls on
    // both; the best of each is compared.
    double blocks = 1e300, table = 1e300;
    uint64_t sumBlocks = 0, sumTable = 0;
    bool ok = true;
    for (int i = 0; i < repeat && ok; ++i) {
      bool runOk = false;
      blocks =
          std::min(blocks, Seconds([&] { return ScanBlocks(path, records, &sumBlocks); }, &runOk));
      ok = runOk;
      table = std::min(table, Seconds([&] { return ScanTable(path, records, &sumTable); }, &runOk));
      ok = ok && runOk;
    }
    if (!ok || sumBlocks != sumTable) {
      std::printf("  the scans did not read the same records\n");
      status = 1;
    } else {
      const double ratio = table / blocks;
      std::printf("  64 KiB preads %.4f s, DbfTable %.4f s (%.0f records/s)\n", blocks, table,
                  records / table);
      std::printf("  %-46s %7.2fx  (target <= %.2fx)  %s\n", "DbfTable read-ahead scan / preads",
                  ratio, kTarget, ratio <= kTarget ? "pass" : "MISS");
      if (ratio > kTarget) status = 1;
    }
  }
  std::filesystem::remove_all(folder);
  vestrel::EngineStop();
  return status;
}
