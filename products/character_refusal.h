// The message for a character that a table's code page cannot hold, said by
// the grid when it is typed and by CSV import for a value of the file: the
// character, its code point, the table's page and, where a page holds it, the
// page a table could be made in instead. Qt-free.
#pragma once

#include <string>

namespace wareloom {

// The page a new table could be made in to hold `c`: Windows-1252 first (the
// page Setup offers beside 437), then the other Windows pages, then UTF-8;
// 0 for a character no table holds (NUL, which ends a field, or a
// surrogate). `except` is never answered.
int PageHolding(char32_t c, int except);

// UTF-8: `The character "€" (U+20AC) cannot be stored in this table (code
// page 437). A table made in code page 1252 (Windows Western) would hold it.`
std::string CharacterRefusal(char32_t c, int page);

}  // namespace wareloom
