// Local date and time from the system clock, with an override for tests.
#pragma once

#include <functional>

namespace platform {

struct LocalDateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

LocalDateTime Now();

// Replaces the clock (empty function: back to the system clock).
void SetClockForTesting(std::function<LocalDateTime()> clock);

// Suspends the calling thread for about `milliseconds` (nothing for 0 or
// less); a signal that interrupts the wait does not lengthen it.
void SleepMilliseconds(int milliseconds);

// Replaces the pause of SleepMilliseconds (empty function: back to the real
// one); the replacement is called only for waits above 0. Together with
// SetClockForTesting it lets a test run a wait on virtual time.
void SetSleepForTesting(std::function<void(int milliseconds)> sleep);

}  // namespace platform
