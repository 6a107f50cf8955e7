// Test helpers: a private temporary folder removed with everything in it at
// the end of the test, small file helpers, and a child process that holds a
// file open until the parent lets it go.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace platform::testing {

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteWholeFile(const std::string& path, const std::string& bytes);
std::string ReadWholeFile(const std::string& path);  // empty when missing
bool FileExists(const std::string& path);

// Forks a child that runs `work` (which opens, locks ... and answers a code),
// hands that code back, and keeps everything open until Release() or the
// destructor; the child then exits, which closes its descriptors.
class ChildHolder {
 public:
  explicit ChildHolder(const std::function<int32_t()>& work);
  ~ChildHolder();
  ChildHolder(const ChildHolder&) = delete;
  ChildHolder& operator=(const ChildHolder&) = delete;

  int32_t code() const { return code_; }
  void Release();

 private:
  pid_t pid_ = -1;
  int releaseFd_ = -1;
  int32_t code_ = -1;
};

// Runs `work` in a forked child and answers what it returned (or -1 when the
// child died); for calls that must run under other limits or another user.
int64_t RunInChild(const std::function<int64_t()>& work);

}  // namespace platform::testing
