#include "settings/colour_contrast.h"

#include <gtest/gtest.h>

namespace wareloom {
namespace {

TEST(ColourContrast, RatiosFollowTheWcagFormula) {
  const struct {
    uint32_t a, b;
    double ratio;
  } cases[] = {
      {0x000000, 0xFFFFFF, 21.0},  // the extremes, either way round
      {0xFFFFFF, 0x000000, 21.0},
      {0x808080, 0x808080, 1.0},
      {0x000080, 0x008080, 3.354},  // Navy on Teal
      {0x000000, 0xC0C0C0, 11.542},  // Black on Silver
      {0xFFFFFF, 0x808080, 3.949},  // White on Gray
      {0x0000FF, 0xFFFFFF, 8.592},  // Blue on White
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.a << " on " << c.b);
    EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.002);
  }
}

TEST(ColourContrast, WarningNamesThePairBelowFourAndAHalfAndIsEmptyOtherwise) {
  const struct {
    const char* foreground;
    const char* background;
    const char* warning;
  } cases[] = {
      {"Navy", "Teal", "Navy on Teal: contrast 3.3:1, hard to read"},
      {"navy", "TEAL", "Navy on Teal: contrast 3.3:1, hard to read"},  // names in any case
      {"White", "Gray", "White on Gray: contrast 3.9:1, hard to read"},
      {"Yellow", "White", "Yellow on White: contrast 1.0:1, hard to read"},
      {"Black", "Black", "Black on Black: contrast 1.0:1, hard to read"},
      // 4.195:1 and 4.445:1 are cut to the tenth below, never rounded up.
      {"Olive", "White", "Olive on White: contrast 4.1:1, hard to read"},
      {"Teal", "Yellow", "Teal on Yellow: contrast 4.4:1, hard to read"},
      // Red on Black is 5.25:1, Gray on Black 5.31:1: both read well.
      {"Red", "Black", ""},
      {"Gray", "Black", ""},
      {"Black", "Silver", ""},
      {"White", "Navy", ""},
      // No colour: the page leaves it to the browser, nothing to judge.
      {"", "Teal", ""},
      {"Navy", "", ""},
      {"abc", "Teal", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.foreground) + " on " + c.background);
    EXPECT_EQ(ContrastWarning(c.foreground, c.background), c.warning);
  }
}

TEST(ColourContrast, EveryPairOfTheSixteenWarnsExactlyWhenBelowTheLimit) {
  const char* names[] = {"Black", "Maroon", "Green",   "Olive", "Navy", "Purple", "Teal", "Silver",
                         "Gray",  "Red",    "Lime",    "Yellow", "Blue", "Fuchsia", "Aqua", "White"};
  for (const char* fg : names) {
    for (const char* bg : names) {
      ASSERT_TRUE(NamedColour(fg) && NamedColour(bg)) << fg << bg;
      const double ratio = ContrastRatio(*NamedColour(fg), *NamedColour(bg));
      EXPECT_EQ(ContrastWarning(fg, bg).empty(), ratio >= kReadableContrast) << fg << " on " << bg;
    }
  }
  EXPECT_FALSE(NamedColour("Navy;}").has_value());
}

}  // namespace
}  // namespace wareloom
