// TStream: the byte stream of the class library, as far as blob fields need
// one. Descendants hold the bytes; the caller owns the stream.
#pragma once

#include <cstdint>

namespace dataset {

enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  // Bytes read into `buffer`, at most `count`.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Bytes written from `buffer`.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // The new position.
  virtual int32_t Seek(int32_t offset, TSeekOrigin origin) = 0;
  int32_t Size() {
    const int32_t at = Seek(0, TSeekOrigin::soCurrent);
    const int32_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(at, TSeekOrigin::soBeginning);
    return size;
  }
  int32_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
};

}  // namespace dataset
