#include "publish/upload_progress.h"

#include <cstdio>

namespace wareloom {

std::string ByteCountText(int64_t bytes) {
  char text[48];
  if (bytes < 1000 * 1000) {
    std::snprintf(text, sizeof text, "%lld kB", static_cast<long long>((bytes + 999) / 1000));
  } else {
    std::snprintf(text, sizeof text, "%lld.%lld MB", static_cast<long long>(bytes / 1000000),
                  static_cast<long long>(bytes / 100000 % 10));
  }
  return text;
}

int ProgressPermille(int64_t sent, int64_t total) {
  if (total <= 0 || sent >= total) return 1000;
  if (sent <= 0) return 0;
  return static_cast<int>(sent * 1000 / total);
}

std::string ProgressText(int64_t sent, int64_t total) {
  return ByteCountText(sent) + " of " + ByteCountText(total) + " (" +
         std::to_string(ProgressPermille(sent, total) / 10) + "%)";
}

}  // namespace wareloom
