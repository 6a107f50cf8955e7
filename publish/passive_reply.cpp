#include "publish/passive_reply.h"

#include <cctype>
#include <cstddef>

namespace wareloom {
namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Reads six numbers joined by commas from `pos`, the start of a number.
// False when there are not six; a number keeps all its digits, so that one
// above 255 is seen whole.
bool ReadSix(const std::string& text, size_t pos, long (&numbers)[6]) {
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != ',') return false;
      ++pos;
    }
    size_t start = pos;
    long value = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
      // Past four digits the value is too large whatever follows.
      if (pos - start < 4) value = value * 10 + (text[pos] - '0');
      ++pos;
    }
    if (pos == start) return false;
    numbers[i] = pos - start > 3 ? 256 : value;
  }
  return true;
}

}  // namespace

int PasvReplyPort(const std::string& text) {
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (!IsDigit(text[pos]) || (pos > 0 && IsDigit(text[pos - 1]))) continue;
    long numbers[6];
    if (!ReadSix(text, pos, numbers)) continue;
    for (long n : numbers) {
      if (n > 255) return -1;
    }
    long port = numbers[4] * 256 + numbers[5];
    return port > 0 ? static_cast<int>(port) : -1;
  }
  return -1;
}

}  // namespace wareloom
