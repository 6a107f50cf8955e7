#include "tools/read_ahead_table.h"

#include <cstring>

#include "engine/services/error_codes.h"

namespace wareloom {
namespace {

constexpr int32_t kWindowSize = 256 * 1024;

}  // namespace

ReadAheadTable::ReadAheadTable(const std::string& name, uint8_t openMode)
    : vestrel::DbfFile(name, openMode) {}

bool ReadAheadTable::Read(int32_t offset, void* buffer, int32_t count) {
  // The header and anything that does not fit a window go to the file.
  if (offset < headerLength || headerLength <= 0 || count <= 0 || count > kWindowSize) {
    return DbfFile::Read(offset, buffer, count);
  }
  const int64_t end = int64_t{offset} + count;
  if (offset < windowStart_ || end > windowStart_ + windowBytes_) {
    window_.resize(kWindowSize);
    windowStart_ = offset;
    windowBytes_ = 0;
    // A window that runs past the end of the file is a short read: keep what
    // came, and let a record beyond it be asked of the file again.
    if (!DbfFile::Read(offset, window_.data(), kWindowSize) &&
        lastError != vestrel::kErrShortRead) {
      return false;
    }
    windowBytes_ = lastCount > 0 ? lastCount : 0;
    if (end > windowStart_ + windowBytes_) {
      windowBytes_ = 0;
      return DbfFile::Read(offset, buffer, count);
    }
  }
  std::memcpy(buffer, window_.data() + (offset - windowStart_), static_cast<size_t>(count));
  lastError = 0;
  lastCount = count;
  position = offset + count;
  return true;
}

bool ReadAheadTable::Write(int32_t offset, const void* buffer, int32_t count) {
  windowBytes_ = 0;
  return DbfFile::Write(offset, buffer, count);
}

}  // namespace wareloom
