// Armed failures, one slot per file operation. Called only from the one
// thread that runs the engine, so the slots need no lock.
#include "platform/fault_injection.h"

#include <array>
#include <csignal>
#include <cstddef>

namespace platform {
namespace {

struct Slot {
  bool armed = false;
  bool stop = false;  // end the process instead of failing the call
  int skip = 0;       // calls still to pass before the first failure
  int remaining = 0;  // failures still to give; below 0: no end
  int32_t code = 0;
};

std::array<Slot, static_cast<size_t>(FaultOp::kCount)>& Slots() {
  static std::array<Slot, static_cast<size_t>(FaultOp::kCount)> slots;
  return slots;
}

struct ShortWrite {
  bool armed = false;
  int skip = 0;  // writes still to pass whole
  size_t keep = 0;
};

ShortWrite& ArmedShortWrite() {
  static ShortWrite shortWrite;
  return shortWrite;
}

std::array<uint64_t, static_cast<size_t>(FaultOp::kCount)>& Calls() {
  static std::array<uint64_t, static_cast<size_t>(FaultOp::kCount)> calls{};
  return calls;
}

bool Valid(FaultOp op) { return static_cast<size_t>(op) < static_cast<size_t>(FaultOp::kCount); }

}  // namespace

void InjectFault(FaultOp op, int nth, int32_t code, int times) {
  if (!Valid(op)) return;
  Slot& slot = Slots()[static_cast<size_t>(op)];
  slot = Slot{};
  if (times == 0 || code == 0) return;  // nothing to fail with
  slot.armed = true;
  slot.skip = nth > 1 ? nth - 1 : 0;
  slot.remaining = times;
  slot.code = code;
}

void InjectStop(FaultOp op, int nth) {
  if (!Valid(op)) return;
  Slot& slot = Slots()[static_cast<size_t>(op)];
  slot = Slot{};
  slot.armed = true;
  slot.stop = true;
  slot.skip = nth > 1 ? nth - 1 : 0;
  slot.remaining = 1;
}

void InjectShortWrite(int nth, size_t keep) {
  ArmedShortWrite() = ShortWrite{true, nth > 1 ? nth - 1 : 0, keep};
}

void ClearFaults() {
  Slots().fill(Slot{});
  ArmedShortWrite() = ShortWrite{};
}

int32_t TakeFault(FaultOp op) {
  if (!Valid(op)) return 0;
  ++Calls()[static_cast<size_t>(op)];
  Slot& slot = Slots()[static_cast<size_t>(op)];
  if (!slot.armed) return 0;
  if (slot.skip > 0) {
    --slot.skip;
    return 0;
  }
  if (slot.stop) raise(SIGKILL);
  int32_t code = slot.code;
  if (slot.remaining > 0 && --slot.remaining == 0) slot = Slot{};
  return code;
}

size_t TakeShortWrite(size_t count) {
  ShortWrite& armed = ArmedShortWrite();
  if (!armed.armed) return count;
  if (armed.skip > 0) {
    --armed.skip;
    return count;
  }
  const size_t keep = armed.keep < count ? armed.keep : count;
  armed = ShortWrite{};
  return keep;
}

uint64_t FaultCalls(FaultOp op) { return Valid(op) ? Calls()[static_cast<size_t>(op)] : 0; }

}  // namespace platform
