// pack_ratio: compacting a 1,000,000-record table with 10 % of its records
// deleted (PackTable: plan, the new table written and synced, the backup
// linked, the journalled switch) against `cp` of its files, side by side in
// one run: each round copies the table with cp, then puts a fresh copy in
// place (not timed) and compacts it. The best round of each is compared.
// A second table of 50,000 records, each with a memo in a dBASE IV memo
// file that rewrites left with lost and free blocks, is measured the same
// way, for information.
//
//   pack_ratio [--records N] [--repeat N]
//
// Build it without sanitizers (CMAKE_BUILD_TYPE=Release). Exits 1 when the
// target is missed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_table_header.h"
#include "engine/dbf/dbf_creator.h"
#include "engine/dbf/dbf_file.h"
#include "engine/dbf/table_pack.h"
#include "engine/services/engine_start.h"
#include "platform/program_folder.h"

namespace {

constexpr double kTarget = 1.5;

// NAME C 20, PRICE N 10.2, QTY N 8, SOLD D, ACTIVE L, as the other
// benchmarks' table; every 10th record carries the deletion mark.
bool WriteTable(const std::string& path, int64_t records) {
  return WriteFiveFieldTable(path, records, 10);
}

// A dBASE IV table whose records each have a memo of 40 to 1,000 bytes;
// every 10th record is deleted and every 7th memo rewritten.
bool WriteMemoTable(const std::string& path, int64_t records) {
  {
    vestrel::DbfCreator creator(path, vestrel::DbfKind::DBaseIV);
    creator.AddField("NAME", 'C', 20, 0);
    creator.AddField("NOTES", 'M', 10, 0);
  }
  vestrel::DbfFile table(path, 0x02);
  if (table.kindTag != vestrel::kKindDbfFile || !table.Activate()) return false;
  for (int64_t i = 1; i <= records; ++i) {
    table.BlankRecord();
    table.PutFieldText(1, "Item " + std::to_string(i));
    const std::string memo(static_cast<size_t>(40 + (i * 37) % 960),
                           static_cast<char>('a' + i % 26));
    table.WriteMemoData(2, memo.data(), static_cast<int32_t>(memo.size()));
    if (!table.AppendRecord()) return false;
  }
  for (int64_t i = 1; i <= records; ++i) {
    if (i % 7 != 0 && i % 10 != 0) continue;
    if (!table.GoToRecord(static_cast<int32_t>(i))) return false;
    if (i % 7 == 0) {
      const std::string memo(static_cast<size_t>(60 + (i * 53) % 1400), 'z');
      table.WriteMemoData(2, memo.data(), static_cast<int32_t>(memo.size()));
      if (!table.WriteCurrentRecord()) return false;
    }
    if (i % 10 == 0 && !table.DeleteRecord()) return false;
  }
  return true;
}

double Seconds(const std::function<bool()>& run, bool* ok) {
  const auto start = std::chrono::steady_clock::now();
  *ok = run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Copy(const std::vector<std::string>& from, const std::string& folder) {
  std::string command = "cp";
  for (const std::string& f : from) command += " '" + f + "'";
  command += " '" + folder + "'";
  return std::system(command.c_str()) == 0;
}

struct Figures {
  double cp = 1e300, durableCp = 1e300, pack = 1e300;
  vestrel::PackPlan plan;
};

// Rounds of cp of the files into one folder and compacting of a fresh copy
// in another, alternating.
bool Measure(const std::string& root, const std::vector<std::string>& files, int repeat,
             Figures* figures) {
  const std::string copies = root + "/copies", work = root + "/work";
  for (int round = 0; round < repeat; ++round) {
    std::filesystem::remove_all(copies);
    std::filesystem::remove_all(work);
    std::filesystem::create_directory(copies);
    std::filesystem::create_directory(work);
    bool ok = false;
    figures->cp = std::min(figures->cp, Seconds([&] { return Copy(files, copies); }, &ok));
    if (!ok) return false;
    // The same copy made durable, as compacting makes its new files: cp,
    // then the copies' data synced to the disk.
    std::filesystem::remove_all(copies);
    std::filesystem::create_directory(copies);
    figures->durableCp = std::min(
        figures->durableCp, Seconds(
                                [&] {
                                  return Copy(files, copies) &&
                                         std::system(("sync -d '" + copies + "'/*").c_str()) == 0;
                                },
                                &ok));
    if (!ok || !Copy(files, work)) return false;
    const std::string table = work + "/" + std::filesystem::path(files[0]).filename().string();
    vestrel::PackOutcome outcome;
    figures->pack = std::min(figures->pack, Seconds(
                                                [&] {
                                                  outcome = vestrel::PackTable(table);
                                                  return outcome.packed;
                                                },
                                                &ok));
    if (!ok) {
      std::printf("  %s\n", vestrel::PackOutcomeText(outcome).c_str());
      return false;
    }
    figures->plan = outcome.plan;
  }
  std::filesystem::remove_all(copies);
  std::filesystem::remove_all(work);
  return true;
}

void Print(const Figures& f) {
  const vestrel::PackPlan& p = f.plan;
  std::printf("  %d records, %d deleted; %lld + %lld bytes become %lld + %lld\n", p.records,
              p.deleted, static_cast<long long>(p.tableBytes), static_cast<long long>(p.memoBytes),
              static_cast<long long>(p.newTableBytes), static_cast<long long>(p.newMemoBytes));
  std::printf("  cp %.4f s, cp and sync of the copy %.4f s, pack %.4f s\n", f.cp, f.durableCp,
              f.pack);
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
      std::fprintf(stderr, "usage: pack_ratio [--records N] [--repeat N]\n");
      return 2;
    }
  }
  vestrel::EngineStartOptions options;
  options.programFolder = platform::ProgramFolder();
  vestrel::EngineStart(options);
  std::string root = (std::filesystem::temp_directory_path() / "pack_ratio_XXXXXX").string();
  if (!mkdtemp(root.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  int status = 0;
  const std::string plain = root + "/plain.dbf";
  Figures figures;
  std::printf("Compacting a %lld-record table with every 10th record deleted, against cp\n",
              static_cast<long long>(records));
  if (!WriteTable(plain, records) || !Measure(root, {plain}, repeat, &figures)) {
    std::printf("  the table could not be written or compacted\n");
    status = 1;
  } else {
    Print(figures);
    const double ratio = figures.pack / figures.cp;
    std::printf("  %-46s %7.2fx  (target <= %.2fx)  %s\n", "pack / cp", ratio, kTarget,
                ratio <= kTarget ? "pass" : "MISS");
    std::printf("  %-46s %7.2fx  (for information)\n", "pack / (cp and sync)",
                figures.pack / figures.durableCp);
    if (ratio > kTarget) status = 1;
  }

  const int64_t memoRecords = std::max<int64_t>(1, records / 20);
  const std::string memo = root + "/memo.dbf";
  Figures memoFigures;
  std::printf("Compacting a %lld-record dBASE IV table with a memo in every record\n",
              static_cast<long long>(memoRecords));
  if (!WriteMemoTable(memo, memoRecords) ||
      !Measure(root, {memo, root + "/memo.dbt"}, repeat, &memoFigures)) {
    std::printf("  the table could not be written or compacted\n");
    status = 1;
  } else {
    Print(memoFigures);
    std::printf("  %-46s %7.2fx  (for information)\n", "pack / cp",
                memoFigures.pack / memoFigures.cp);
  }
  std::filesystem::remove_all(root);
  vestrel::EngineStop();
  return status;
}
