#include "platform/clock.h"

#include <time.h>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Clock, LocalTimeWithMillisecondsAndATestOverride) {
  time_t before = time(nullptr);
  LocalDateTime now = Now();
  tm local{};
  localtime_r(&before, &local);
  EXPECT_EQ(now.year, local.tm_year + 1900);
  EXPECT_EQ(now.month, local.tm_mon + 1);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
  EXPECT_LE(now.second, 59);

  SetClockForTesting([] { return LocalDateTime{2024, 2, 29, 23, 59, 58, 999}; });
  LocalDateTime fixed = Now();
  SetClockForTesting({});
  EXPECT_EQ(fixed.day, 29);
  EXPECT_EQ(fixed.second, 58);
  EXPECT_EQ(fixed.millisecond, 999);
  EXPECT_GE(Now().year, local.tm_year + 1900);  // back to the system clock
}

TEST(Clock, SleepWaitsAboutTheTimeAsked) {
  timespec before{}, after{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  SleepMilliseconds(20);
  SleepMilliseconds(0);
  SleepMilliseconds(-5);
  clock_gettime(CLOCK_MONOTONIC, &after);
  const long waited =
      (after.tv_sec - before.tv_sec) * 1000L + (after.tv_nsec - before.tv_nsec) / 1000000L;
  EXPECT_GE(waited, 19);
}

}  // namespace
}  // namespace platform
