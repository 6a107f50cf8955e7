// The machine's memory figures for the About box: total physical memory and
// the share of it in use, from /proc/meminfo. A source function stands in for
// the operating system so that tests can give any figures.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace wareloom {

struct MemoryStatus {
  uint64_t totalPhysicalBytes = 0;
  int memoryLoad = 0;  // percent in use, 0 to 100
};

using MemoryStatusSource = std::function<MemoryStatus()>;

// Reads /proc/meminfo; all zero when it cannot be read.
MemoryStatus ReadMemoryStatus();

// The figures in the text of /proc/meminfo: MemTotal, and the load as
// 100 x (MemTotal - MemAvailable) / MemTotal (MemFree where a kernel gives no
// MemAvailable).
MemoryStatus ParseMemInfo(const QString& text);

}  // namespace wareloom
