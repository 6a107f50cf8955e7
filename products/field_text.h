// Field text between the dataset and the windows. The dataset hands out and
// takes 8-bit text in its text code page (Windows-1252 beside an undeclared
// or DOS table, 1251 beside a Cyrillic one, UTF-8 for a UTF-8 table); the
// grid shows and takes Unicode. Qt-free, so the rule is tested on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wareloom {

// The characters of `bytes` in code page `page` (platform/code_pages.h;
// 65001 is UTF-8, where a byte that starts no valid sequence reads as
// U+FFFD).
std::u32string FieldTextToUnicode(int page, std::string_view bytes);

struct EncodedFieldText {
  bool ok = false;
  std::string bytes;
  // The first character the page cannot hold (when not ok).
  char32_t refused = 0;
};

// `text` as bytes of code page `page`; a character the page cannot hold (or
// a NUL, which would end the field) refuses the whole text. `maxBytes` > 0
// cuts the result to that many bytes, in UTF-8 before a character that would
// be split.
EncodedFieldText UnicodeToFieldText(int page, std::u32string_view text, size_t maxBytes);

}  // namespace wareloom
