// The engine's small text routines on 8-bit texts: trimming, trimming with
// upper-casing for file names, and the letters that read as a true logical
// value.
#pragma once

#include <string>
#include <string_view>

namespace vestrel {

// The characters that read as true in a logical field; any other reads false.
inline constexpr char TrueLetters[] = "TtYyJj";

bool IsTrueLetter(char c);

// `text` without the characters of `set` at either end, upper-cased by the
// ANSI (Windows-1252) upper-casing; empty when nothing remains.
std::string TrimSetUpper(std::string_view text, std::string_view set);

// `text` without leading (TrimLeft) or trailing (TrimRight) blanks.
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

}  // namespace vestrel
