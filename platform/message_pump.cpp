#include "platform/message_pump.h"

#include <memory>
#include <utility>

namespace platform {
namespace {

// Held by shared pointer so that a hook which replaces itself while it runs
// (the quit path does) is not destroyed under its own feet.
std::shared_ptr<const PumpHook>& Hook() {
  static std::shared_ptr<const PumpHook> hook;
  return hook;
}

}  // namespace

void SetPumpHook(PumpHook hook) {
  Hook() = hook ? std::make_shared<const PumpHook>(std::move(hook)) : nullptr;
}

void PumpMessages() {
  std::shared_ptr<const PumpHook> hook = Hook();
  if (hook) (*hook)();
}

}  // namespace platform
