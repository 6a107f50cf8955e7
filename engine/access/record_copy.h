// Record bytes copied in one layout of pieces: 16 bytes at a time from the
// start, then what is left in pieces of 8, 4, 2 and 1 bytes, none of them
// overlapping. Every copy of a record uses it, so a copy of bytes that were
// just copied loads exactly the pieces that were stored: the processor hands
// each one on from its store buffer, where a load that spans two stores
// would wait for both to reach the cache. Each piece is read once and
// written to every destination. Pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vestrel {

template <size_t Count>
inline void CopyRecordTo(const std::array<uint8_t*, Count>& to, const uint8_t* from, size_t n) {
  size_t i = 0;
  auto piece = [&](auto bytes) {
    std::memcpy(&bytes, from + i, sizeof bytes);
    for (uint8_t* d : to) std::memcpy(d + i, &bytes, sizeof bytes);
    i += sizeof bytes;
  };
  struct Sixteen {
    uint8_t bytes[16];
  };
  while (i + 16 <= n) piece(Sixteen{});
  if (n & 8) piece(uint64_t{});
  if (n & 4) piece(uint32_t{});
  if (n & 2) piece(uint16_t{});
  if (n & 1) piece(uint8_t{});
}

inline void CopyRecord(uint8_t* to, const uint8_t* from, size_t n) {
  CopyRecordTo<1>({to}, from, n);
}

}  // namespace vestrel
