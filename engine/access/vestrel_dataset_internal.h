// What the source files of TVestrelDataSet share: the layout of a record
// buffer's info bytes, the bookmark text, and the raise of the component's
// own refusals. Included by those files only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "dataset/database_error.h"
#include "dataset/dataset_types.h"

namespace vestrel::detail {

constexpr int32_t kBookmarkSize = 11;
// The byte telling that the bookmark text is still to be written from the
// record number (a fetch leaves it to the first reader).
constexpr int32_t kInfoTextPending = 4;
constexpr int32_t kInfoFlag = 5;
constexpr int32_t kInfoBookmark = 8;
constexpr int32_t kInfoSize = 19;

[[noreturn]] inline void Raise(const std::string& message) {
  throw dataset::EDatabaseError(message);
}

// The record number as 10 right-aligned characters and a 0 byte.
inline void WriteBookmarkText(uint8_t* at, int32_t n) {
  std::memcpy(at, "          ", 11);  // ten blanks and the 0 byte
  const bool negative = n < 0;
  uint32_t value = negative ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  int i = 9;
  while (value >= 100) {
    const uint32_t pair = value % 100;
    value /= 100;
    at[i--] = static_cast<uint8_t>('0' + pair % 10);
    at[i--] = static_cast<uint8_t>('0' + pair / 10);
  }
  if (value >= 10) {
    at[i--] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  }
  at[i--] = static_cast<uint8_t>('0' + value);
  if (negative && i >= 0) at[i] = '-';
}

// A bookmark text read as a whole number, leading blanks allowed.
inline bool ReadBookmarkText(const uint8_t* at, int32_t* n) {
  int i = 0;
  while (i < 10 && at[i] == ' ') ++i;
  bool negative = false;
  if (i < 10 && at[i] == '-') {
    negative = true;
    ++i;
  }
  if (i >= 10 || at[i] < '0' || at[i] > '9') return false;
  int64_t value = 0;
  for (; i < 10 && at[i] != 0; ++i) {
    if (at[i] < '0' || at[i] > '9') return false;
    value = value * 10 + (at[i] - '0');
  }
  *n = static_cast<int32_t>(negative ? -value : value);
  return true;
}

inline bool IsEditState(dataset::TDataSetState s) {
  return s == dataset::TDataSetState::dsEdit || s == dataset::TDataSetState::dsInsert;
}

}  // namespace vestrel::detail
