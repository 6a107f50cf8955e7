#include "settings/color_names.h"

#include <algorithm>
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

// The named colours of HTML and CSS (the 16 of HTML 3.2 among them), in
// lower case. Browsers take each of them in a colour attribute such as
// BGCOLOR, whatever its letter case.
constexpr std::string_view kHtmlColorNames[] = {
    "aliceblue",
    "antiquewhite",
    "aqua",
    "aquamarine",
    "azure",
    "beige",
    "bisque",
    "black",
    "blanchedalmond",
    "blue",
    "blueviolet",
    "brown",
    "burlywood",
    "cadetblue",
    "chartreuse",
    "chocolate",
    "coral",
    "cornflowerblue",
    "cornsilk",
    "crimson",
    "cyan",
    "darkblue",
    "darkcyan",
    "darkgoldenrod",
    "darkgray",
    "darkgreen",
    "darkgrey",
    "darkkhaki",
    "darkmagenta",
    "darkolivegreen",
    "darkorange",
    "darkorchid",
    "darkred",
    "darksalmon",
    "darkseagreen",
    "darkslateblue",
    "darkslategray",
    "darkslategrey",
    "darkturquoise",
    "darkviolet",
    "deeppink",
    "deepskyblue",
    "dimgray",
    "dimgrey",
    "dodgerblue",
    "firebrick",
    "floralwhite",
    "forestgreen",
    "fuchsia",
    "gainsboro",
    "ghostwhite",
    "gold",
    "goldenrod",
    "gray",
    "green",
    "greenyellow",
    "grey",
    "honeydew",
    "hotpink",
    "indianred",
    "indigo",
    "ivory",
    "khaki",
    "lavender",
    "lavenderblush",
    "lawngreen",
    "lemonchiffon",
    "lightblue",
    "lightcoral",
    "lightcyan",
    "lightgoldenrodyellow",
    "lightgray",
    "lightgreen",
    "lightgrey",
    "lightpink",
    "lightsalmon",
    "lightseagreen",
    "lightskyblue",
    "lightslategray",
    "lightslategrey",
    "lightsteelblue",
    "lightyellow",
    "lime",
    "limegreen",
    "linen",
    "magenta",
    "maroon",
    "mediumaquamarine",
    "mediumblue",
    "mediumorchid",
    "mediumpurple",
    "mediumseagreen",
    "mediumslateblue",
    "mediumspringgreen",
    "mediumturquoise",
    "mediumvioletred",
    "midnightblue",
    "mintcream",
    "mistyrose",
    "moccasin",
    "navajowhite",
    "navy",
    "oldlace",
    "olive",
    "olivedrab",
    "orange",
    "orangered",
    "orchid",
    "palegoldenrod",
    "palegreen",
    "paleturquoise",
    "palevioletred",
    "papayawhip",
    "peachpuff",
    "peru",
    "pink",
    "plum",
    "powderblue",
    "purple",
    "rebeccapurple",
    "red",
    "rosybrown",
    "royalblue",
    "saddlebrown",
    "salmon",
    "sandybrown",
    "seagreen",
    "seashell",
    "sienna",
    "silver",
    "skyblue",
    "slateblue",
    "slategray",
    "slategrey",
    "snow",
    "springgreen",
    "steelblue",
    "tan",
    "teal",
    "thistle",
    "tomato",
    "turquoise",
    "violet",
    "wheat",
    "white",
    "whitesmoke",
    "yellow",
    "yellowgreen",
};

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsColorText(std::string_view text) {
  if (text.size() == 7 && text[0] == '#') {
    return std::all_of(text.begin() + 1, text.end(), IsHexDigit);
  }
  for (const NamedColor& c : kGrid) {
    if (SameLetters(text, std::string_view(c.ident).substr(2))) return true;
  }
  return std::any_of(std::begin(kHtmlColorNames), std::end(kHtmlColorNames),
                     [text](std::string_view name) { return SameLetters(text, name); });
}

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

std::optional<std::string> ClipboardColor(std::string_view text) {
  // A line copied from an editor often ends with its line break.
  if (text.ends_with("\r\n")) {
    text.remove_suffix(2);
  } else if (text.ends_with('\n') || text.ends_with('\r')) {
    text.remove_suffix(1);
  }
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (!IsColorText(text)) return std::nullopt;
  return std::string(text);
}

}  // namespace wareloom
