// The text of catalog.htm: Windows-1252 byte for byte where Windows-1252 holds
// the character, an HTML numeric character reference ("&#931;") where it does
// not, so that the page shows every character without declaring a character
// set. The one writer of that rule, for the settings' texts and the product
// table's alike. Qt-free.
#pragma once

#include <string>
#include <string_view>

namespace wareloom {

// Appends `c` as the page holds it.
void AppendPageChar(std::string& out, char32_t c);

// Appends text of code page `page` as the page holds it. Windows-1252 (and 0,
// unknown) goes byte for byte. UTF-8 is read by the rule for text of unknown
// bytes (platform/utf8.h): valid UTF-8 as such, anything else as Windows-1252
// as a whole, so that no invalid sequence becomes a NUL or markup. Any other
// page is read byte by byte in that page.
void AppendFieldTextForPage(std::string& out, std::string_view text, int page);
std::string FieldTextForPage(std::string_view text, int page);

// `text` with every line break as CR LF: a bare CR and a bare LF become CR LF,
// so that every line of the page ends as the page's own lines do.
std::string WithCrLfLineEnds(std::string_view text);

}  // namespace wareloom
