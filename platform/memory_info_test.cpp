#include "platform/memory_info.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(MemoryInfo, TotalAndAvailableFromTheKernelsText) {
  constexpr uint64_t kKiB = 1024;
  struct Case {
    const char* text;
    uint64_t total, available;
  } cases[] = {
      {"MemTotal:        8000000 kB\nMemFree:          500000 kB\n"
       "MemAvailable:    5040000 kB\nBuffers:          100000 kB\n",
       8000000 * kKiB, 5040000 * kKiB},
      // An older kernel without MemAvailable: free memory stands in.
      {"MemTotal: 1000 kB\nMemFree: 250 kB\n", 1000 * kKiB, 250 * kKiB},
      {"MemTotal:\t1000 kB\r\nMemAvailable: 0 kB\r\n", 1000 * kKiB, 0},
      {"MemTotal: 1000 kB\n", 1000 * kKiB, 1000 * kKiB},
      {"MemTotal: 1000 kB\nMemTotal: 5 kB\nMemAvailable: 7 kB", 1000 * kKiB, 7 * kKiB},
      // The largest count of kilobytes whose bytes still fit.
      {"MemTotal: 18014398509481983 kB\n", 18014398509481983 * kKiB, 18014398509481983 * kKiB},
      // No usable total: all zero.
      {"", 0, 0},
      {"MemTotal: 0 kB\nMemAvailable: 5 kB\n", 0, 0},
      {"Nothing: 12 kB\n", 0, 0},
      {"MemTotal: lots kB\n", 0, 0},
      {"MemTotal: 12 MB\n", 0, 0},
      {"MemTotal: 12 kB extra\n", 0, 0},
      {"MemTotalx: 12 kB\n", 0, 0},
      {"MemTotal: 18014398509481984 kB\n", 0, 0},
      {"MemTotal: 99999999999999999999999 kB\n", 0, 0},
  };
  for (const Case& c : cases) {
    MemoryInfo info = ParseMemInfo(c.text);
    EXPECT_EQ(info.totalBytes, c.total) << c.text;
    EXPECT_EQ(info.availableBytes, c.available) << c.text;
  }
}

TEST(MemoryInfo, ThisMachineHasMemory) {
  MemoryInfo info = ReadMemoryInfo();
  EXPECT_GT(info.totalBytes, 0u);
  EXPECT_LE(info.availableBytes, info.totalBytes);
}

}  // namespace
}  // namespace platform
