// Test helpers: a child process that holds a file open until the parent lets
// it go, and a call run in a child process. The temporary folder and the file
// helpers are in platform/temp_folder_test.h.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace platform::testing {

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
