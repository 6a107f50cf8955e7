#include "platform/scratch_folder_test.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace platform::testing {

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "wl_platform_XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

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
