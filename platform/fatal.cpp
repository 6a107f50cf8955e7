#include "platform/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace platform {
namespace {

std::function<void(const std::string&)>& Hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

}  // namespace

void SetFatalNoticeHook(std::function<void(const std::string&)> hook) { Hook() = std::move(hook); }

void FatalExit(int exitCode, const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  if (Hook()) Hook()(message);
  // No unwinding and no static destructors: the program's state is not to be
  // trusted any more.
  _exit(exitCode);
}

}  // namespace platform
