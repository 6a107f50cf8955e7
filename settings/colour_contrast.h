// How readable one colour is on another: the WCAG contrast ratio of two of
// the colour picker's sixteen colours, and the line Setup shows under a pair
// of colour fields whose text would be hard to read. Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wareloom {

// The colour a colour setting names: one of the picker's sixteen names
// ("Navy", in any letter case) as 0xRRGGBB; nothing for any other text (an
// empty setting, or whatever else the clipboard handed over).
std::optional<uint32_t> NamedColour(std::string_view name);

// The contrast ratio of two 0xRRGGBB colours by the WCAG formula: the
// lighter colour's relative luminance plus 0.05 over the darker's plus 0.05,
// from 1 (the same) to 21 (black and white).
double ContrastRatio(uint32_t a, uint32_t b);

// Text of the smallest contrast ratio that reads well (WCAG AA for body text).
inline constexpr double kReadableContrast = 4.5;

// The warning for text in colour `foreground` on `background` (two colour
// settings): "Navy on Teal: contrast 3.3:1, hard to read" when their ratio is
// below 4.5:1, the ratio cut (never rounded up) to one decimal; empty when it
// reads well or when either setting names no colour.
std::string ContrastWarning(std::string_view foreground, std::string_view background);

}  // namespace wareloom
