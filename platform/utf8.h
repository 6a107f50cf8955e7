// UTF-8 encoding and strict decoding of single characters, shared by every
// place that turns table bytes into UTF-8 text and back (dbftool's JSON, the
// CSV files, the product grid).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/code_pages.h"

namespace platform {

// Appends the UTF-8 form of `c` (REQUIRES: c <= 0x10FFFF).
void AppendUtf8(std::string& out, char32_t c);

// The length of the UTF-8 sequence that starts at `at` and its character in
// `*c`, or 0 when none does there: a stray or truncated sequence, an overlong
// form, a surrogate or a value past U+10FFFF. REQUIRES: at < bytes.size().
size_t DecodeUtf8(std::string_view bytes, size_t at, char32_t* c);

// Whether every byte of `bytes` belongs to a well-formed UTF-8 sequence.
bool IsUtf8(std::string_view bytes);

// Calls `each` with every character of `bytes` by the one rule for text whose
// encoding is not known: UTF-8 when all of it is valid UTF-8, otherwise every
// byte read as Windows-1252. Never both in one text, and an invalid sequence
// never stands for a character (no NUL from C0 80, no '<' from C0 BC).
template <typename Each>
void ForEachTextCharacter(std::string_view bytes, Each&& each) {
  if (IsUtf8(bytes)) {
    char32_t c = 0;
    for (size_t at = 0; at < bytes.size();) {
      at += DecodeUtf8(bytes, at, &c);
      each(c);
    }
  } else {
    for (char b : bytes) each(Cp1252ToUnicode(static_cast<uint8_t>(b)));
  }
}

// A message's bytes as UTF-8, by that rule (the engine's reports name paths
// and fields in the table's bytes, which need not be UTF-8).
std::string MessageAsUtf8(std::string_view bytes);

}  // namespace platform
