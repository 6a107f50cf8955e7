// dbftool: command-line checks on the engine's files, run against the same
// files as the program or another copy of this tool.
//
//   dbftool lock <file> <offset> <length> [seconds]
//       Opens the file shared (deny none) and locks the byte range; prints
//       "locked" and holds the lock until the seconds have passed or
//       standard input closes. Exit 1 with "lock failed: <code>" (33: held
//       by someone else) or "open failed: <code>".
//   dbftool probe <file>
//       Opens the file shared and prints whether locking stayed enabled
//       ("locking enabled" / "locking disabled": byte 0 is locked elsewhere).
//
// Numbers may be given in hex (0x40000000).
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "engine/services/disk_file.h"
#include "engine/services/engine_start.h"
#include "platform/program_folder.h"

namespace {

constexpr uint8_t kSharedReadWrite = 0x42;

int Usage() {
  std::fprintf(stderr,
               "usage: dbftool lock <file> <offset> <length> [seconds]\n"
               "       dbftool probe <file>\n");
  return 2;
}

bool ParseNumber(const char* text, unsigned long long max, unsigned long long* out) {
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value > max) return false;
  *out = value;
  return true;
}

// Opens `file` with failures left in lastError; prints the failure.
bool OpenShared(vestrel::DiskFile& file) {
  ++file.reportSuppress;
  file.Open();
  --file.reportSuppress;
  if (file.lastError == 0) return true;
  std::printf("open failed: %d\n", file.lastError);
  return false;
}

// Waits until standard input closes or, when `seconds` is given, until they
// have passed.
void WaitForRelease(bool timed, unsigned long long seconds) {
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool inputClosed = false;
  };
  // Shared with a reader that may outlive this call when the time runs out.
  static State state;
  std::thread([] {
    while (std::fgetc(stdin) != EOF) {
    }
    std::lock_guard<std::mutex> guard(state.mutex);
    state.inputClosed = true;
    state.changed.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(state.mutex);
  auto closed = [] { return state.inputClosed; };
  if (timed) {
    state.changed.wait_for(lock, std::chrono::seconds(seconds), closed);
  } else {
    state.changed.wait(lock, closed);
  }
}

int Lock(int argc, char** argv) {
  unsigned long long offset = 0, length = 0, seconds = 0;
  if (argc < 5 || argc > 6 || !ParseNumber(argv[3], 0xFFFFFFFFull, &offset) ||
      !ParseNumber(argv[4], 0xFFFFFFFFull, &length) ||
      (argc == 6 && !ParseNumber(argv[5], 1000000000ull, &seconds))) {
    return Usage();
  }
  vestrel::DiskFile file(argv[2], kSharedReadWrite);
  if (!OpenShared(file)) return 1;
  if (!file.LockRegion(static_cast<uint32_t>(offset), static_cast<uint32_t>(length))) {
    std::printf("lock failed: %d\n", file.lastError);
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  WaitForRelease(argc == 6, seconds);
  file.Unlock();
  file.Close();
  return 0;
}

int Probe(int argc, char** argv) {
  if (argc != 3) return Usage();
  vestrel::DiskFile file(argv[2], kSharedReadWrite);
  if (!OpenShared(file)) return 1;
  std::printf("locking %s\n", file.lockingEnabled ? "enabled" : "disabled");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  vestrel::EngineStartOptions options;
  options.programFolder = platform::ProgramFolder();
  options.aliasFilePath = "/etc/vestrel.cfg";
  options.shortDateFormat = "M/d/yy";
  options.dateSeparator = "/";
  vestrel::EngineStart(options);

  const std::string command = argv[1];
  int result = 2;
  try {
    if (command == "lock") {
      result = Lock(argc, argv);
    } else if (command == "probe") {
      result = Probe(argc, argv);
    } else {
      result = Usage();
    }
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    result = 1;
  }
  vestrel::EngineStop();
  std::fflush(stdout);
  // The reader of standard input may still be waiting in it; ending here
  // does not wait for it.
  std::_Exit(result);
}
