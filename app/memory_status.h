// The machine's memory figures for the About box: total physical memory and
// the share of it in use. A source function stands in for the operating
// system so that tests can give any figures.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/memory_info.h"

namespace wareloom {

struct MemoryStatus {
  uint64_t totalPhysicalBytes = 0;
  int memoryLoad = 0;  // percent in use, 0 to 100
};

using MemoryStatusSource = std::function<MemoryStatus()>;

// This machine's figures; all zero when the system gives none.
MemoryStatus ReadMemoryStatus();

// The total, and the load as 100 x (total - available) / total, rounded
// down (available memory above the total counts as the total); all zero
// when the total is 0.
MemoryStatus MemoryStatusOf(const platform::MemoryInfo& memory);

}  // namespace wareloom
