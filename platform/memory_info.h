// The machine's physical memory as the kernel counts it in /proc/meminfo:
// the total and the part available to programs. Safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

struct MemoryInfo {
  uint64_t totalBytes = 0;      // MemTotal
  uint64_t availableBytes = 0;  // MemAvailable, as the kernel gives it
};

// This machine's figures; all zero when /proc/meminfo cannot be read or
// gives no usable MemTotal.
MemoryInfo ReadMemoryInfo();

// The figures in a text of /proc/meminfo's form ("Key:   123 kB" lines; the
// first line of a key counts). A text without a usable MemTotal (missing, 0,
// not a number, too large for bytes) gives all zero; where a kernel gives no
// MemAvailable, MemFree stands in, and with neither all memory counts as
// available.
MemoryInfo ParseMemInfo(std::string_view text);

}  // namespace platform
