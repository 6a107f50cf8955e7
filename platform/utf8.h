// UTF-8 encoding and strict decoding of single characters, shared by every
// place that turns table bytes into UTF-8 text and back (dbftool's JSON, the
// CSV files, the product grid).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Appends the UTF-8 form of `c` (REQUIRES: c <= 0x10FFFF).
void AppendUtf8(std::string& out, char32_t c);

// The length of the UTF-8 sequence that starts at `at` and its character in
// `*c`, or 0 when none does there: a stray or truncated sequence, an overlong
// form, a surrogate or a value past U+10FFFF. REQUIRES: at < bytes.size().
size_t DecodeUtf8(std::string_view bytes, size_t at, char32_t* c);

// A message's bytes as UTF-8: unchanged when they are valid UTF-8, read as
// Windows-1252 otherwise (the engine's reports name paths and fields in the
// table's bytes, which need not be UTF-8).
std::string MessageAsUtf8(std::string_view bytes);

}  // namespace platform
