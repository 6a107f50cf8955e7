// The text/background pairs of the catalog page's colour settings, the same
// in both page styles, and the contrast warning of each as a reader would
// meet it. Plain C++, no Qt: Setup looks up its fields through a function.
#pragma once

#include <functional>
#include <string>

#include "settings/settings_keys.h"

namespace wareloom {

// Text in the colour setting `foreground` on `background` (keys of
// keys::kWebPageSetup or keys::kTableSetup).
struct TextOnBackground {
  const char* foreground;
  const char* background;
};

// Every pair of colour settings that puts text on a background on the page:
// the page's text on its colour (heading, paragraph, caption, search field's
// label, the footer's link), the heading colours (the table's headings and
// the company block with its links, which take the block's text colour in
// the modern page), and the cell colours (the products).
inline constexpr TextOnBackground kTextOnBackground[] = {
    {keys::kPageFontColor, keys::kPageColor},
    {keys::kTableHeadingFontColor, keys::kTableHeadingBkColor},
    {keys::kTableCellFontColor, keys::kTableCellBkColor},
};

// The text of a colour setting, by key.
using ColourSetting = std::function<std::string(const char* key)>;

// The colour a reader sees for the setting `key`: the setting itself, or,
// when it is empty and the page leaves the colour out, what shows through:
// the page's text colour for table text, the page's colour for a table
// background, black text and a white page for the page's own.
std::string ShownColour(const char* key, const ColourSetting& setting);

// ContrastWarning for `pair` in the colours a reader sees: empty when they
// read well or when either is not one of the picker's names.
std::string PairWarning(const TextOnBackground& pair, const ColourSetting& setting);

}  // namespace wareloom
