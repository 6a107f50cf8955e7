#include "settings/colour_contrast.h"

#include <algorithm>
#include <cmath>

#include "settings/color_names.h"

namespace wareloom {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// The relative luminance of an sRGB colour.
double Luminance(uint32_t rgb) {
  auto linear = [](uint32_t channel) {
    const double c = static_cast<double>(channel & 0xFF) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(rgb >> 16) + 0.7152 * linear(rgb >> 8) + 0.0722 * linear(rgb);
}

}  // namespace

std::optional<uint32_t> NamedColour(std::string_view name) {
  for (int i = 0; i < kGridColorCount; ++i) {
    const uint32_t rgb = GridColor(i);
    if (SameName(name, ColorName(rgb))) return rgb;
  }
  return std::nullopt;
}

double ContrastRatio(uint32_t a, uint32_t b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string ContrastWarning(std::string_view foreground, std::string_view background) {
  const std::optional<uint32_t> fg = NamedColour(foreground), bg = NamedColour(background);
  if (!fg || !bg) return std::string();
  const double ratio = ContrastRatio(*fg, *bg);
  if (ratio >= kReadableContrast) return std::string();
  // Cut, not rounded: 4.47 must not read as the 4.5 it falls short of. The
  // tenths are put by hand, since printf's point follows the user's locale.
  const int tenths = static_cast<int>(std::floor(ratio * 10.0 + 1e-9));
  return ColorName(*fg) + " on " + ColorName(*bg) + ": contrast " + std::to_string(tenths / 10) +
         "." + std::to_string(tenths % 10) + ":1, hard to read";
}

}  // namespace wareloom
