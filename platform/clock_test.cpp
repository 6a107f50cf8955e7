#include "platform/clock.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Now() is read once, between two readings of the real-time clock; its
// fields are those of one second between them, so a change of day, month or
// year between the readings cannot make them disagree.
TEST(Clock, NowIsTheLocalTimeOfTheMomentItWasRead) {
  timespec before{}, after{};
  clock_gettime(CLOCK_REALTIME, &before);
  const LocalDateTime now = Now();
  clock_gettime(CLOCK_REALTIME, &after);
  bool matched = false;
  for (time_t t = before.tv_sec; t <= after.tv_sec && !matched; ++t) {
    tm local{};
    localtime_r(&t, &local);
    matched = now.year == local.tm_year + 1900 && now.month == local.tm_mon + 1 &&
              now.day == local.tm_mday && now.hour == local.tm_hour && now.minute == local.tm_min &&
              now.second == std::min(local.tm_sec, 59);
  }
  EXPECT_TRUE(matched) << now.year << "-" << now.month << "-" << now.day << " " << now.hour << ":"
                       << now.minute << ":" << now.second;
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
}

TEST(Clock, ATestOverrideReplacesTheClockUntilItIsCleared) {
  SetClockForTesting([] { return LocalDateTime{1601, 2, 28, 23, 59, 58, 999}; });
  const LocalDateTime fixed = Now();
  SetClockForTesting({});
  EXPECT_EQ(fixed.year, 1601);
  EXPECT_EQ(fixed.day, 28);
  EXPECT_EQ(fixed.second, 58);
  EXPECT_EQ(fixed.millisecond, 999);
  EXPECT_NE(Now().year, 1601) << "back to the system clock";
}

TEST(Clock, ATestSleepGetsEveryWaitAboveZeroAndNothingElse) {
  std::vector<int> waits;
  SetSleepForTesting([&](int milliseconds) { waits.push_back(milliseconds); });
  for (int milliseconds : {20, 0, -5, 1500, 1}) SleepMilliseconds(milliseconds);
  SetSleepForTesting({});
  EXPECT_EQ(waits, (std::vector<int>{20, 1500, 1}));
}

// The real pause gives the processor up: the thread is switched out of its
// own accord while it waits, where a pause that spun or returned at once
// would not be. Counted by the kernel, not measured on a clock.
TEST(Clock, ARealSleepBlocksTheThread) {
  rusage before{}, after{};
  ASSERT_EQ(getrusage(RUSAGE_THREAD, &before), 0);
  SleepMilliseconds(20);
  ASSERT_EQ(getrusage(RUSAGE_THREAD, &after), 0);
  EXPECT_GT(after.ru_nvcsw, before.ru_nvcsw);
}

}  // namespace
}  // namespace platform
