// Test helper: a piece of work run in a forked child process that the fault
// switch may stop (SIGKILL) at a chosen file call, as a kill at that moment
// would. The child leaves with _exit, so that nothing of the parent's state
// is written or checked twice.
// REQUIRES: the parent holds no table open across the call (the child would
// share its handles and locks).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace vestrel::testing {

// What became of the child.
inline constexpr int kChildKilled = -1;

// Runs `work` in a child; answers its result (0-255) when it ended, or
// kChildKilled when a signal ended it.
inline int RunStoppableChild(const std::function<int()>& work) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(work() & 0xFF);
  if (pid < 0) return -2;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -2;
  if (WIFSIGNALED(status)) return kChildKilled;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

}  // namespace vestrel::testing
