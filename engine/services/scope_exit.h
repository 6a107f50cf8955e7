// Runs a step when a scope ends, also when a report raises on the way out:
// engine code releases locks and buffers this way, never by a call at the end
// of the function. Disarm() keeps the step from running (for a step that is
// only needed when the scope is left early).
#pragma once

#include <utility>

namespace vestrel {

template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() {
    if (armed_) f_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  void Disarm() { armed_ = false; }

 private:
  F f_;
  bool armed_ = true;
};

}  // namespace vestrel
