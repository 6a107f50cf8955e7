// A program run as a process of its own for a benchmark, so that its time
// and peak memory are its own: wall-clock time from the start of the process
// to its end, and the peak resident set the kernel counts for it
// (ru_maxrss). Its output can be kept; its error output goes to ours.
//
// The trap: ru_maxrss counts the forked process before its exec too, when
// it still holds every page of the parent; so the parent keeps itself small
// while it runs a child (no large buffer alive), and a child of ours reports
// its own peak from /proc/self/status (VmHWM counts from the exec on).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

struct MeasuredRun {
  bool ok = false;  // started, and ended with status 0
  double seconds = 0;
  double peakMiB = 0;
  std::string output;  // what it wrote to its standard output, when kept
};

// Runs `argv` (argv[0] a path) and waits for it. `keepOutput`: its standard
// output is gathered into `output`; otherwise it goes to /dev/null.
inline MeasuredRun RunMeasured(const std::vector<std::string>& argv, bool keepOutput = false) {
  MeasuredRun run;
  int ends[2] = {-1, -1};
  if (keepOutput && pipe(ends) != 0) return run;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);  // else the child's copy of our buffer is written twice
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (keepOutput) {
      dup2(ends[1], 1);
      close(ends[0]);
      close(ends[1]);
    } else if (FILE* null = std::freopen("/dev/null", "w", stdout); null == nullptr) {
      _exit(126);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  if (keepOutput) {
    close(ends[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0)
      run.output.append(buffer, static_cast<size_t>(n));
    close(ends[0]);
  }
  if (pid < 0) return run;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The peak resident set of this process since its exec, in MiB (VmHWM).
inline double OwnPeakMiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return static_cast<double>(kib) / 1024.0;
}

// The path of the running program, to run it again as a child.
inline std::string SelfPath() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  path.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return path;
}
