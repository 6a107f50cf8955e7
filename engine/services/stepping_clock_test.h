// Test helper: a clock whose seconds field moves on by one at every reading,
// so that a retry window closes after a few attempts instead of two to three
// seconds. The system clock comes back at the end of the scope.
#pragma once

#include "platform/clock.h"

namespace vestrel::testing {

class SteppingClock {
 public:
  SteppingClock() {
    platform::SetClockForTesting([this] {
      platform::LocalDateTime now;
      now.second = readings_++ % 60;
      return now;
    });
  }
  ~SteppingClock() { platform::SetClockForTesting({}); }
  SteppingClock(const SteppingClock&) = delete;
  SteppingClock& operator=(const SteppingClock&) = delete;

  int readings() const { return readings_; }

 private:
  int readings_ = 0;
};

}  // namespace vestrel::testing
