#include "settings/colour_pairs.h"

#include <cstring>

#include "settings/colour_contrast.h"

namespace wareloom {

std::string ShownColour(const char* key, const ColourSetting& setting) {
  std::string colour = setting(key);
  if (!colour.empty()) return colour;
  // Both page styles leave an empty colour out, so the colour of what holds
  // it shows: the page's for the table, the browser's for the page.
  auto is = [key](const char* other) { return std::strcmp(key, other) == 0; };
  if (is(keys::kPageFontColor)) return "Black";
  if (is(keys::kPageColor)) return "White";
  if (is(keys::kTableHeadingFontColor) || is(keys::kTableCellFontColor)) {
    return ShownColour(keys::kPageFontColor, setting);
  }
  if (is(keys::kTableHeadingBkColor) || is(keys::kTableCellBkColor)) {
    return ShownColour(keys::kPageColor, setting);
  }
  return colour;
}

std::string PairWarning(const TextOnBackground& pair, const ColourSetting& setting) {
  return ContrastWarning(ShownColour(pair.foreground, setting),
                         ShownColour(pair.background, setting));
}

}  // namespace wareloom
