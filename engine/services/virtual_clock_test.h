// Test helper: a clock that moves only when the program pauses, and a pause
// that moves it on by the time asked instead of waiting, so that a retry
// window runs its whole length, attempt for attempt, in next to no real time
// and the same way on a fast or a slow machine. Each reading moves the clock
// on one microsecond, so a window that never paused would still end. The
// pauses asked for are kept. The system clock and pause come back at the end
// of the scope.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace vestrel::testing {

class VirtualClock {
 public:
  // Starts on 2026-03-09 at `hour`:`minute`:`second`.`millisecond`.
  VirtualClock(int hour, int minute, int second, int millisecond)
      : startUs_(((hour * 60 + minute) * 60 + second) * 1000000LL + millisecond * 1000LL),
        nowUs_(startUs_) {
    platform::SetClockForTesting([this] {
      const int64_t ms = nowUs_ / 1000;
      nowUs_ += 1;
      platform::LocalDateTime now;
      now.year = 2026, now.month = 3, now.day = 9;
      now.hour = static_cast<int>(ms / 3600000 % 24);
      now.minute = static_cast<int>(ms / 60000 % 60);
      now.second = static_cast<int>(ms / 1000 % 60);
      now.millisecond = static_cast<int>(ms % 1000);
      return now;
    });
    platform::SetSleepForTesting([this](int milliseconds) {
      pauses_.push_back(milliseconds);
      nowUs_ += milliseconds * 1000LL;
    });
  }
  VirtualClock() : VirtualClock(10, 0, 0, 0) {}
  ~VirtualClock() {
    platform::SetClockForTesting({});
    platform::SetSleepForTesting({});
  }
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  // Virtual milliseconds since the start.
  int64_t elapsedMs() const { return (nowUs_ - startUs_) / 1000; }
  const std::vector<int>& pauses() const { return pauses_; }

 private:
  int64_t startUs_;
  int64_t nowUs_;
  std::vector<int> pauses_;
};

}  // namespace vestrel::testing
