#include "settings/colour_pairs.h"

#include <gtest/gtest.h>

#include <map>

namespace wareloom {
namespace {

using Settings = std::map<std::string, std::string>;

ColourSetting From(const Settings& settings) {
  return [&settings](const char* key) {
    const auto found = settings.find(key);
    return found == settings.end() ? std::string() : found->second;
  };
}

TEST(ColourPairs, EachPairWarnsInTheColoursAReaderSees) {
  using namespace keys;
  const struct Case {
    const char* what;
    Settings settings;
    const char* page;  // the warning of each pair, in kTextOnBackground order
    const char* heading;
    const char* cells;
  } cases[] = {
      {"nothing chosen: black on white", {}, "", "", ""},
      {"a low page pair, in the picker's spelling",
       {{kPageFontColor, "navy"}, {kPageColor, "TEAL"}},
       "Navy on Teal: contrast 3.3:1, hard to read",
       "Navy on Teal: contrast 3.3:1, hard to read",
       "Navy on Teal: contrast 3.3:1, hard to read"},
      {"table colours of their own cover the page's",
       {{kPageFontColor, "Navy"},
        {kPageColor, "Teal"},
        {kTableHeadingFontColor, "Yellow"},
        {kTableHeadingBkColor, "Navy"},
        {kTableCellFontColor, "Black"},
        {kTableCellBkColor, "Silver"}},
       "Navy on Teal: contrast 3.3:1, hard to read",
       "",
       ""},
      {"an empty table colour shows the page's; 4.36 is cut to 4.3",
       {{kPageColor, "Teal"}, {kTableHeadingFontColor, "White"}, {kTableCellFontColor, "Navy"}},
       "Black on Teal: contrast 4.3:1, hard to read",
       "",
       "Navy on Teal: contrast 3.3:1, hard to read"},
      {"an empty page colour is white, empty page text black",
       {{kPageFontColor, "Yellow"}, {kTableCellBkColor, "Black"}},
       "Yellow on White: contrast 1.0:1, hard to read",
       "Yellow on White: contrast 1.0:1, hard to read",
       ""},
      {"a colour that is no name warns of nothing",
       {{kPageFontColor, "#000080"},
        {kPageColor, "Teal"},
        {kTableHeadingFontColor, "Navy"},
        {kTableHeadingBkColor, "cornflowerblue"},
        {kTableCellFontColor, "Navy"},
        {kTableCellBkColor, "Teal "}},
       "",
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ColourSetting setting = From(c.settings);
    const char* expected[] = {c.page, c.heading, c.cells};
    ASSERT_EQ(std::size(kTextOnBackground), std::size(expected));
    for (size_t i = 0; i < std::size(kTextOnBackground); ++i) {
      EXPECT_EQ(PairWarning(kTextOnBackground[i], setting), expected[i])
          << kTextOnBackground[i].foreground;
    }
  }
}

}  // namespace
}  // namespace wareloom
