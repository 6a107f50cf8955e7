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
  // The notice runs once: a second fatal error raised while it is shown (its
  // message box runs events) ends the program without another notice, and a
  // notice that throws does not keep the program alive.
  static bool noticing = false;
  if (!noticing && Hook()) {
    noticing = true;
    try {
      Hook()(message);
    } catch (...) {
    }
  }
  // No unwinding and no static destructors: the program's state is not to be
  // trusted any more.
  _exit(exitCode);
}

}  // namespace platform
