// Test helpers for a full disk: a file size limit (RLIMIT_FSIZE) for the
// life of an object, and a call run in a child process under such a limit.
// A write past the limit fails (EFBIG, a full disk to the engine) instead of
// raising SIGXFSZ, for root too.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

namespace platform::testing {

// No file of this process may grow beyond `bytes` while it lives. Nothing may
// be printed meanwhile when the output goes to a file.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    const rlimit limit{bytes, old_.rlim_max};
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool set() const { return set_; }

 private:
  rlimit old_{};
  sighandler_t oldHandler_ = SIG_DFL;
  bool set_ = false;
};

// Runs `work` in a child process whose files may not grow past `limit` bytes
// and answers what it returned, or -1 when the limit could not be set or the
// child died.
inline int64_t UnderFileSizeLimit(rlim_t limit, const std::function<int64_t()>& work) {
  int result[2];
  if (pipe(result) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(result[0]);
    FileSizeLimit fileSizeLimit(limit);
    int64_t answer = fileSizeLimit.set() ? work() : -1;
    (void)!write(result[1], &answer, sizeof answer);
    _exit(0);
  }
  close(result[1]);
  int64_t answer = -1;
  if (read(result[0], &answer, sizeof answer) != sizeof answer) answer = -1;
  close(result[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return answer;
}

}  // namespace platform::testing
