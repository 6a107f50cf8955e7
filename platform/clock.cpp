// Local time from the system clock, replaceable by tests.
#include "platform/clock.h"

#include <time.h>

#include <utility>

namespace platform {
namespace {

std::function<LocalDateTime()>& Override() {
  static std::function<LocalDateTime()> clock;
  return clock;
}

std::function<void(int)>& SleepOverride() {
  static std::function<void(int)> sleep;
  return sleep;
}

LocalDateTime SystemNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  LocalDateTime out;
  out.year = local.tm_year + 1900;
  out.month = local.tm_mon + 1;
  out.day = local.tm_mday;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  // A leap second (tm_sec 60) is folded into 59 so that callers can count on
  // the Windows range 0-59.
  out.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  out.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return out;
}

}  // namespace

LocalDateTime Now() { return Override() ? Override()() : SystemNow(); }

void SetClockForTesting(std::function<LocalDateTime()> clock) { Override() = std::move(clock); }

void SetSleepForTesting(std::function<void(int)> sleep) { SleepOverride() = std::move(sleep); }

void SleepMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  if (SleepOverride()) {
    SleepOverride()(milliseconds);
    return;
  }
  timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  nanosleep(&wait, nullptr);
}

}  // namespace platform
