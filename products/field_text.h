// Field text between the dataset and the windows. A character field holds
// 8-bit bytes of the table's code page (or UTF-8); the grid shows and takes
// Unicode and converts straight between it and the page the table holds, so
// what it accepts is exactly what the table can store. Qt-free, so the rule
// is tested on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vestrel {
class TVestrelDataSet;
}

namespace wareloom {

// The code page the dataset's character fields hold their bytes in: the
// table's declared page (437 when none) while the dataset translates,
// otherwise the page its text is in (65001 for UTF-8).
int StoredTextPage(const vestrel::TVestrelDataSet& table);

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
