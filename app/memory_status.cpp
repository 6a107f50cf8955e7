#include "app/memory_status.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace wareloom {
namespace {

// The value of a "Key:   123 kB" line, in kilobytes.
std::optional<uint64_t> KilobyteField(const QString& text, const QString& key) {
  QRegularExpression line(QStringLiteral("^%1:\\s*(\\d+)\\s*kB\\s*$").arg(key),
                          QRegularExpression::MultilineOption);
  QRegularExpressionMatch m = line.match(text);
  if (!m.hasMatch()) return std::nullopt;
  bool ok = false;
  uint64_t value = m.captured(1).toULongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

MemoryStatus ParseMemInfo(const QString& text) {
  MemoryStatus status;
  std::optional<uint64_t> total = KilobyteField(text, QStringLiteral("MemTotal"));
  if (!total || *total == 0) return status;
  std::optional<uint64_t> available = KilobyteField(text, QStringLiteral("MemAvailable"));
  if (!available) available = KilobyteField(text, QStringLiteral("MemFree"));
  uint64_t free = available ? std::min(*available, *total) : *total;
  status.totalPhysicalBytes = *total * 1024;
  status.memoryLoad = static_cast<int>(100 * (*total - free) / *total);
  return status;
}

MemoryStatus ReadMemoryStatus() {
  // /proc files report a size of 0, so read until the end rather than by size.
  QFile file(QStringLiteral("/proc/meminfo"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  return ParseMemInfo(QString::fromLatin1(file.readAll()));
}

}  // namespace wareloom
