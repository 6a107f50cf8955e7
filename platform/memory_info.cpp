#include "platform/memory_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <string>

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The value of the first "Key: 123 kB" line of `key`, in bytes.
std::optional<uint64_t> KilobyteField(std::string_view text, std::string_view key) {
  size_t lineStart = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':')
      continue;
    size_t at = key.size() + 1;
    while (at < line.size() && IsBlank(line[at])) ++at;
    const size_t digits = at;
    uint64_t kilobytes = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
      const uint64_t digit = static_cast<uint64_t>(line[at] - '0');
      if (kilobytes > (std::numeric_limits<uint64_t>::max() / 1024 - digit) / 10)
        return std::nullopt;
      kilobytes = kilobytes * 10 + digit;
    }
    if (at == digits) return std::nullopt;
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (line.substr(at, 2) != "kB") return std::nullopt;
    for (at += 2; at < line.size(); ++at) {
      if (!IsBlank(line[at])) return std::nullopt;
    }
    return kilobytes * 1024;
  }
  return std::nullopt;
}

}  // namespace

MemoryInfo ParseMemInfo(std::string_view text) {
  MemoryInfo info;
  std::optional<uint64_t> total = KilobyteField(text, "MemTotal");
  if (!total || *total == 0) return info;
  std::optional<uint64_t> available = KilobyteField(text, "MemAvailable");
  if (!available) available = KilobyteField(text, "MemFree");
  info.totalBytes = *total;
  info.availableBytes = available ? *available : *total;
  return info;
}

MemoryInfo ReadMemoryInfo() {
  // /proc files report a size of 0: read until the end, not by the size.
  int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() > (1u << 20)) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return ParseMemInfo(text);
}

}  // namespace platform
