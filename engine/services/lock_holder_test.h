// Test helper: the lock_holder_helper program as a second process. It opens
// or locks a file, answers one line, and keeps the file until Release() (or
// the end of the scope) closes its standard input and waits for it to exit.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vestrel::testing {

class LockHolder {
 public:
  explicit LockHolder(const std::vector<std::string>& args) {
    int toChild[2], fromChild[2];
    // Close-on-exec, so that a later helper does not keep this one's input open.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[0]);
      close(toChild[1]);
      close(fromChild[0]);
      close(fromChild[1]);
      std::vector<char*> argv;
      static char program[] = LOCK_HOLDER_HELPER;
      argv.push_back(program);
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program, argv.data());
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    char c;
    while (read(fromChild[0], &c, 1) == 1 && c != '\n') answer_ += c;
    close(fromChild[0]);
  }
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // "locked", "opened", "failed <code>", or a code for try-lock.
  const std::string& answer() const { return answer_; }

  void Release() {
    if (input_ >= 0) close(input_);
    input_ = -1;
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::string answer_;
};

// One lock attempt by another process, without retry: 0 or the code.
inline int TryLockElsewhere(const std::string& path, uint32_t offset, uint32_t length) {
  LockHolder probe({"try-lock", path, std::to_string(offset), std::to_string(length)});
  return probe.answer().empty() ? -1 : std::atoi(probe.answer().c_str());
}

}  // namespace vestrel::testing
