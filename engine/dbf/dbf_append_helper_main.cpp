// A second program for the table lock tests: opens a table shared and
// appends records through the engine, as another user of the file would.
//   dbf_append_helper <table> <tag> <count> [--memos] [--wait]
//     Each record's first field is "<tag>-<i>" (i from 1), blank-padded; the
//     rest of the record stays blank. With --memos the first memo field gets
//     the memo of append_pattern_test.h (none where its length is 0). After
//     the open it answers "opened <lock probe outcome>" on standard output
//     (and with --wait reads a line from standard input before it goes on),
//     after the first append "appending"; a count of 0 appends until the
//     program is killed. Exits 0 when every append succeeded, 1 at the first
//     failure (the engine's message on standard error).
//   dbf_append_helper <table> <tag> <count> --batch [--pause-at K] [--stop-at-write N]
//     Appends the same records as one batch (AppendBatch). With --pause-at it
//     answers "paused" when K records are in and reads a line from standard
//     input before it goes on; with --stop-at-write the fault switch ends the
//     program at its Nth file write from the start of the batch, as a kill
//     there would. Exits 0 when the batch was appended, 1 otherwise.
//   dbf_append_helper <table> --cycle-locks
//     Takes and releases the header lock and the table lock in turn, a few
//     milliseconds each, until it is killed; answers "cycling" once it has
//     held each of them once.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "engine/dbf/append_pattern_test.h"
#include "engine/dbf/dbf_batch_append.h"
#include "engine/dbf/dbf_file.h"
#include "engine/services/engine_start.h"
#include "platform/fault_injection.h"
#include "platform/file_io.h"

namespace {

void Answer(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void Pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int32_t FirstMemoField(vestrel::DbfFile& table) {
  for (int32_t n = 1; n <= table.fieldCount; ++n) {
    const char type = table.FieldType(n);
    if (type == 'M' || type == 'B' || type == 'G') return n;
  }
  return 0;
}

int CycleLocks(vestrel::DbfFile& table) {
  for (bool first = true;; first = false) {
    if (table.LockHeader(true) >= 2) return 1;
    Pause(2);
    if (table.LockHeader(false) >= 2) return 1;
    Pause(3);
    if (!table.LockTable()) return 1;
    Pause(2);
    table.ReleaseLock();
    if (first) Answer("cycling");
    Pause(3);
  }
}

int Append(vestrel::DbfFile& table, const std::string& tag, long count, bool memos) {
  const size_t width = table.FieldWidth(1);
  const int32_t memoField = memos ? FirstMemoField(table) : 0;
  if (memos && memoField == 0) {
    std::fprintf(stderr, "the table has no memo field\n");
    return 1;
  }
  for (long i = 1; count == 0 || i <= count; ++i) {
    std::string text = tag + "-" + std::to_string(i);
    text.resize(width, ' ');
    std::memset(table.recordBuffer.data() + 1, ' ', table.recordBuffer.size() - 2);
    std::memcpy(table.recordBuffer.data() + table.FieldOffset(1), text.data(), width);
    if (memoField != 0) {
      const std::string memo = vestrel::testing::MemoBytes(tag, i);
      if (!memo.empty() &&
          table.WriteMemoData(memoField, memo.data(), static_cast<int32_t>(memo.size())) == 0) {
        std::fprintf(stderr, "memo %ld failed: %d\n", i, table.lastError);
        return 1;
      }
    }
    if (!table.AppendRecord()) {
      std::fprintf(stderr, "append %ld failed: %d\n", i, table.lastError);
      return 1;
    }
    if (i == 1) Answer("appending");
  }
  return 0;
}

void WaitForLine() {
  while (std::fgetc(stdin) != '\n' && !std::feof(stdin)) {
  }
}

int AppendAsBatch(vestrel::DbfFile& table, const std::string& tag, long count, long pauseAt,
                  int stopAtWrite) {
  const size_t length = table.recordBuffer.size() - 2;
  const size_t width = table.FieldWidth(1);
  const size_t offset = static_cast<size_t>(table.FieldOffset(1)) - 1;
  std::vector<uint8_t> records(length * static_cast<size_t>(count), ' ');
  for (long i = 1; i <= count; ++i) {
    std::string text = tag + "-" + std::to_string(i);
    text.resize(width, ' ');
    std::memcpy(records.data() + static_cast<size_t>(i - 1) * length + offset, text.data(), width);
  }
  const auto progress = [pauseAt](int32_t done, int32_t) {
    if (pauseAt > 0 && done == pauseAt) {
      Answer("paused");
      WaitForLine();
    }
    return true;
  };
  if (stopAtWrite > 0) platform::InjectStop(platform::FaultOp::kWrite, stopAtWrite);
  const vestrel::BatchOutcome outcome =
      vestrel::AppendBatch(table, records.data(), static_cast<int32_t>(count), progress,
                           pauseAt > 0 ? static_cast<int32_t>(pauseAt) : 500);
  platform::ClearFaults();
  if (outcome != vestrel::BatchOutcome::kAppended) {
    std::fprintf(stderr, "the batch failed: %d\n", table.lastError);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool cycle = argc == 3 && std::strcmp(argv[2], "--cycle-locks") == 0;
  bool memos = false;
  bool wait = false;
  bool batch = false;
  long pauseAt = 0;
  int stopAtWrite = 0;
  bool usage = !cycle && argc < 4;
  for (int a = 4; !cycle && a < argc; ++a) {
    if (std::strcmp(argv[a], "--memos") == 0) {
      memos = true;
    } else if (std::strcmp(argv[a], "--wait") == 0) {
      wait = true;
    } else if (std::strcmp(argv[a], "--batch") == 0) {
      batch = true;
    } else if (std::strcmp(argv[a], "--pause-at") == 0 && a + 1 < argc) {
      pauseAt = std::strtol(argv[++a], nullptr, 10);
    } else if (std::strcmp(argv[a], "--stop-at-write") == 0 && a + 1 < argc) {
      stopAtWrite = static_cast<int>(std::strtol(argv[++a], nullptr, 10));
    } else {
      usage = true;
    }
  }
  if (usage) {
    std::fprintf(stderr,
                 "usage: dbf_append_helper <table> <tag> <count> [--memos] [--wait]\n"
                 "       dbf_append_helper <table> <tag> <count> --batch [--pause-at K]"
                 " [--stop-at-write N]\n"
                 "       dbf_append_helper <table> --cycle-locks\n");
    return 2;
  }
  vestrel::EngineStart({});
  int status = 0;
  try {
    vestrel::DbfFile table(argv[1], platform::kAccessReadWrite | platform::kShareDenyNone);
    if (table.kindTag != vestrel::kKindDbfFile || !table.Activate()) return 1;
    if (cycle) {
      status = CycleLocks(table);
    } else {
      Answer(std::string("opened ") + vestrel::LockProbeName(table.lockProbe));
      if (wait) WaitForLine();
      const long count = std::strtol(argv[3], nullptr, 10);
      status = batch ? AppendAsBatch(table, argv[2], count, pauseAt, stopAtWrite)
                     : Append(table, argv[2], count, memos);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  vestrel::EngineStop();
  return status;
}
