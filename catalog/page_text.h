// The text of catalog.htm: Windows-1252 byte for byte where Windows-1252 holds
// the character, an HTML numeric character reference ("&#931;") where it does
// not, so that the page shows every character without declaring a character
// set. The one writer of that rule, for the settings' texts and the product
// table's alike. Qt-free.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/code_pages.h"
#include "platform/utf8.h"

namespace wareloom {

// Calls `each` with every character of `text`, text of code page `page` as
// the product table gives it: Windows-1252 (and 0, unknown) byte by byte;
// UTF-8 by the rule for text of unknown bytes (platform/utf8.h): valid UTF-8
// as such, anything else as Windows-1252 as a whole, so that no invalid
// sequence becomes a NUL or markup; any other page byte by byte in that page.
template <typename Each>
void ForEachPageCharacter(std::string_view text, int page, Each&& each) {
  if (page == platform::kCodePageUtf8) {
    platform::ForEachTextCharacter(text, each);
  } else if (page == 0 || page == platform::kCodePage1252) {
    for (char b : text) each(platform::Cp1252ToUnicode(static_cast<uint8_t>(b)));
  } else {
    for (char b : text) each(platform::CodePageChar(page, static_cast<uint8_t>(b)));
  }
}

// Whether every byte of `text` is ASCII, which every page a table may use
// holds alike.
// Eight bytes at a time: it is asked of every cell of a page.
inline bool IsAscii(std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  uint64_t high = 0;
  for (; left >= 8; p += 8, left -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    high |= word;
  }
  for (; left > 0; ++p, --left) high |= static_cast<uint8_t>(*p);
  return (high & 0x8080808080808080ull) == 0;
}

// Whether text of code page `page` goes into the page byte for byte: text of
// Windows-1252 (or of 0, unknown), and ASCII text of any page.
inline bool GoesAsGiven(std::string_view text, int page) {
  return page == 0 || page == platform::kCodePage1252 || IsAscii(text);
}

// Appends `c` as the page holds it.
void AppendPageChar(std::string& out, char32_t c);

// Appends text of code page `page` (read as ForEachPageCharacter reads it) as
// the page holds it; Windows-1252 (and 0, unknown) goes byte for byte.
void AppendFieldTextForPage(std::string& out, std::string_view text, int page);
std::string FieldTextForPage(std::string_view text, int page);
// The same as a view: `text` itself where it goes as given, otherwise its
// page text made in `room`, so that a table row costs no copy of its text.
std::string_view FieldTextForPage(std::string_view text, int page, std::string& room);

// `text` with every line break as CR LF: a bare CR and a bare LF become CR LF,
// so that every line of the page ends as the page's own lines do.
std::string WithCrLfLineEnds(std::string_view text);

}  // namespace wareloom
