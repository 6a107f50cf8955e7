#include "platform/message_pump.h"

#include <utility>

namespace platform {
namespace {

PumpHook& Hook() {
  static PumpHook hook;
  return hook;
}

}  // namespace

void SetPumpHook(PumpHook hook) { Hook() = std::move(hook); }

void PumpMessages() {
  if (Hook()) Hook()();
}

}  // namespace platform
