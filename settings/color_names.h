// The colour picker's sixteen colours and the names it hands over: the
// sixteen static colours of the standard Windows palette, as RGB values, in
// the order of the picker's grid (four rows of four), and the class
// library's identifiers for them ("clFuchsia"); and the rule for which
// clipboard text a colour field takes. Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wareloom {

inline constexpr int kGridColorCount = 16;

// The colour of square `index` (0 to 15, row by row) as 0xRRGGBB.
uint32_t GridColor(int index);

// The class library's text for a colour: its identifier from the table of
// colour names ("clBlack" ... "clWhite"), or "$" and the eight hexadecimal
// digits of its 0x00BBGGRR value when the table has none.
std::string ColorToString(uint32_t rgb);

// The name the picker hands over: the text of ColorToString from its third
// character on, at most eight characters ("Fuchsia" for clFuchsia).
std::string ColorName(uint32_t rgb);

// The colour that the clipboard's text `text` (UTF-8) names, as a colour
// field takes it: one line, after an optional line end and the blanks and
// tabs around it are dropped, that is one of the picker's names, another
// HTML colour name (letter case aside: "navy", "CornflowerBlue") or "#"
// with six hexadecimal digits. The answer is that line as it was typed;
// nullopt for anything else (several lines, an empty text, other words), so
// that a copied password or paragraph never becomes a page colour.
std::optional<std::string> ClipboardColor(std::string_view text);

}  // namespace wareloom
