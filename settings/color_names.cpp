#include "settings/color_names.h"

#include <cstdio>

namespace wareloom {
namespace {

struct NamedColor {
  uint32_t rgb;
  const char* ident;
};

// Grid order: Black, Maroon, Green, Olive / Navy, Purple, Teal, Silver /
// Gray, Red, Lime, Yellow / Blue, Fuchsia, Aqua, White.
constexpr NamedColor kGrid[kGridColorCount] = {
    {0x000000, "clBlack"}, {0x800000, "clMaroon"},  {0x008000, "clGreen"}, {0x808000, "clOlive"},
    {0x000080, "clNavy"},  {0x800080, "clPurple"},  {0x008080, "clTeal"},  {0xC0C0C0, "clSilver"},
    {0x808080, "clGray"},  {0xFF0000, "clRed"},     {0x00FF00, "clLime"},  {0xFFFF00, "clYellow"},
    {0x0000FF, "clBlue"},  {0xFF00FF, "clFuchsia"}, {0x00FFFF, "clAqua"},  {0xFFFFFF, "clWhite"},
};

}  // namespace

uint32_t GridColor(int index) {
  if (index < 0 || index >= kGridColorCount) return 0;
  return kGrid[index].rgb;
}

std::string ColorToString(uint32_t rgb) {
  for (const NamedColor& c : kGrid) {
    if (c.rgb == rgb) return c.ident;
  }
  // The class library keeps colours as 0x00BBGGRR.
  const uint32_t bgr = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  char text[16];
  std::snprintf(text, sizeof text, "$%08X", static_cast<unsigned>(bgr));
  return text;
}

std::string ColorName(uint32_t rgb) {
  const std::string text = ColorToString(rgb);
  return text.size() > 2 ? text.substr(2, 8) : std::string();
}

}  // namespace wareloom
