#include "app/memory_status.h"

#include <algorithm>
#include <limits>

namespace wareloom {

MemoryStatus MemoryStatusOf(const platform::MemoryInfo& memory) {
  MemoryStatus status;
  if (memory.totalBytes == 0) return status;
  status.totalPhysicalBytes = memory.totalBytes;
  uint64_t inUse = memory.totalBytes - std::min(memory.availableBytes, memory.totalBytes);
  uint64_t total = memory.totalBytes;
  // 100 x the bytes in use has to fit: figures beyond any machine's are
  // scaled down first (total stays at least inUse, so never 0).
  while (inUse > std::numeric_limits<uint64_t>::max() / 100) {
    inUse >>= 1;
    total >>= 1;
  }
  status.memoryLoad = static_cast<int>(inUse * 100 / total);
  return status;
}

MemoryStatus ReadMemoryStatus() { return MemoryStatusOf(platform::ReadMemoryInfo()); }

}  // namespace wareloom
