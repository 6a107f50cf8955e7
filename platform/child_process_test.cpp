#include "platform/child_process_test.h"

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace platform::testing {

namespace {

bool ReadAll(int fd, void* buffer, size_t size) {
  char* p = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ChildHolder::ChildHolder(const std::function<int32_t()>& work) {
  int result[2];
  int release[2];
  if (pipe(result) != 0 || pipe(release) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(result[0]);
    close(release[1]);
    int32_t code = work();
    (void)!write(result[1], &code, sizeof code);
    char byte;
    (void)!read(release[0], &byte, 1);  // returns when the parent lets go
    _exit(0);
  }
  close(result[1]);
  close(release[0]);
  releaseFd_ = release[1];
  if (!ReadAll(result[0], &code_, sizeof code_)) code_ = -1;
  close(result[0]);
}

ChildHolder::~ChildHolder() { Release(); }

void ChildHolder::Release() {
  if (pid_ <= 0) return;
  close(releaseFd_);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

int64_t RunInChild(const std::function<int64_t()>& work) {
  int result[2];
  if (pipe(result) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(result[0]);
    int64_t value = work();
    (void)!write(result[1], &value, sizeof value);
    _exit(0);
  }
  close(result[1]);
  int64_t value = -1;
  if (!ReadAll(result[0], &value, sizeof value)) value = -1;
  close(result[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return value;
}

}  // namespace platform::testing
