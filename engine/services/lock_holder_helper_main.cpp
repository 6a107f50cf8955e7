// A second process for the lock tests. It answers one line on standard
// output and then, for the hold commands, keeps its file until standard input
// closes:
//   hold-lock <file> <offset> <length>  opens deny-none with a DiskFile and
//                                       locks the range: "locked" or "failed N"
//   hold-open <file> <openMode>         opens with a DiskFile: "opened" or "failed N"
//   try-lock <file> <offset> <length>   one lock attempt on a handle of its
//                                       own, no retry, then exits: the code
//   wait-lock <file> <offset> <length>  LockRegion through a DiskFile, with
//                                       its retry window, then exits:
//                                       "<code> <cpu ms> <wall ms>" of the lock
//                                       call
// Numbers may be given in hex (0x...).
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/services/disk_file.h"
#include "engine/services/engine_start.h"
#include "platform/file_io.h"

namespace {

uint32_t Number(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 0)); }

void Answer(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

long Milliseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

void HoldUntilInputCloses() {
  while (std::fgetc(stdin) != EOF) {
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: lock_holder_helper hold-lock|hold-open|try-lock|wait-lock <file> ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  const std::string path = argv[2];
  vestrel::EngineStart({});

  if (command == "try-lock" && argc == 5) {
    platform::Handle h = platform::kNoHandle;
    int32_t code =
        platform::OpenFile(path, platform::kAccessReadWrite | platform::kShareDenyNone, &h);
    if (code == 0) code = platform::LockRange(h, Number(argv[3]), Number(argv[4]));
    Answer(std::to_string(code));
    if (h != platform::kNoHandle) platform::CloseFile(h);
    vestrel::EngineStop();
    return 0;
  }

  if (command == "wait-lock" && argc == 5) {
    int32_t code = 0;
    long cpuMs = 0, wallMs = 0;
    {
      vestrel::DiskFile file(path, platform::kAccessReadWrite | platform::kShareDenyNone);
      ++file.reportSuppress;
      file.Open();
      code = file.lastError;
      if (code == 0) {
        const long cpu0 = Milliseconds(CLOCK_PROCESS_CPUTIME_ID);
        const long wall0 = Milliseconds(CLOCK_MONOTONIC);
        file.LockRegion(Number(argv[3]), Number(argv[4]));
        cpuMs = Milliseconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        wallMs = Milliseconds(CLOCK_MONOTONIC) - wall0;
        code = file.lastError;
      }
    }
    Answer(std::to_string(code) + " " + std::to_string(cpuMs) + " " + std::to_string(wallMs));
    vestrel::EngineStop();
    return 0;
  }

  uint8_t mode = platform::kAccessReadWrite | platform::kShareDenyNone;
  if (command == "hold-open" && argc == 4) {
    mode = static_cast<uint8_t>(Number(argv[3]));
  } else if (command != "hold-lock" || argc != 5) {
    return Usage();
  }
  {
    vestrel::DiskFile file(path, mode);
    // Failures are read from lastError and answered, not raised.
    ++file.reportSuppress;
    file.Open();
    if (file.lastError != 0) {
      Answer("failed " + std::to_string(file.lastError));
    } else if (command == "hold-open") {
      Answer("opened");
    } else if (file.LockRegion(Number(argv[3]), Number(argv[4]))) {
      Answer("locked");
    } else {
      Answer("failed " + std::to_string(file.lastError));
    }
    HoldUntilInputCloses();
  }
  vestrel::EngineStop();
  return 0;
}
