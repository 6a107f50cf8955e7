// The colour picker's sixteen colours and the names it hands over: the
// sixteen static colours of the standard Windows palette, as RGB values, in
// the order of the picker's grid (four rows of four), and the class
// library's identifiers for them ("clFuchsia"). Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace wareloom
