// The paragraph's length rule on plain text: what an edit may keep of what
// it inserted.
#include "settings/paragraph_limit.h"

#include <gtest/gtest.h>

#include <string>

namespace wareloom {
namespace {

TEST(ParagraphLimit, ALineBreakCountsAsCrLf) {
  EXPECT_EQ(StoredParagraphLength(u""), 0u);
  // Four letters and two line breaks of two each: 4 + 4 = 8.
  EXPECT_EQ(StoredParagraphLength(u"ab\ncd\n"), 8u);
  EXPECT_EQ(StoredParagraphLength(u"\U0001F600"), 2u) << "UTF-16 code units, as the box counts";
}

TEST(ParagraphLimit, AnInsertionKeepsWhatFits) {
  const std::u16string full(255, u'x');
  const std::u16string a250(250, u'a');
  const std::u16string q300(300, u'q');
  // `cut` is the position and count expected back, and {} means that nothing is taken out. When
  // "0123456789" becomes "012XYZ56789" under a limit of 10, "012" and "56789" are kept as 8 units,
  // so "XY" fits and the cut is the "Z" at 5. The two emoji share their high surrogate, which is
  // how a pair can half match the old text.
  struct Case {
    const char* what;
    std::u16string before;
    std::u16string now;
    size_t max;
    ParagraphCut cut;
  } cases[] = {
      {"typing that fits", std::u16string(254, u'x'), full, 255, {}},
      {"typing into a full paragraph", full, full + u"y", 255, {255, 1}},
      {"typing in front of a full paragraph", full, u"y" + full, 255, {0, 1}},
      {"a paste cut to fit after a line break", a250 + u"\n", a250 + u"\nbcdef", 255, {254, 2}},
      {"a line break needs two",
       std::u16string(254, u'x'),
       std::u16string(254, u'x') + u"\n",
       255,
       {254, 1}},
      {"nothing inserted", u"abc", u"ac", 255, {}},
      {"the same text", u"abc", u"abc", 255, {}},
      {"a longer loaded paragraph may shrink", q300, std::u16string(299, u'q'), 255, {}},
      {"but not grow", q300, q300 + u"r", 255, {300, 1}},
      {"a selection replaced by longer text", u"0123456789", u"012XYZ56789", 10, {5, 1}},
      {"repeated letters: the insertion is taken at the end", u"aa", u"aaa", 2, {2, 1}},
      // Never half a character: a pair that does not fit whole goes.
      {"a pair at the limit",
       std::u16string(9, u'a'),
       std::u16string(9, u'a') + u"\U0001F600",
       10,
       {9, 2}},
      {"a pair that only half matches the old text",
       u"\U0001F600",
       u"\U0001F603\U0001F600",
       3,
       {0, 2}},
      {"a pair that half matches behind", u"\U0001F600", u"\U0001F600\U0001F603", 3, {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ParagraphCut cut = ParagraphOverflow(c.before, c.now, c.max);
    EXPECT_EQ(cut.at, c.cut.at);
    EXPECT_EQ(cut.count, c.cut.count);
    // What remains is whole characters and within the limit, or the edit
    // made nothing longer.
    std::u16string kept = c.now;
    // An empty cut is {0, 0}, for which this erases nothing and leaves the edit as it was.
    kept.erase(cut.at, cut.count);
    // The second condition is for a text that was too long before the edit: 299 letters are over
    // 255 but fewer than the 300 loaded.
    EXPECT_TRUE(StoredParagraphLength(kept) <= c.max ||
                StoredParagraphLength(kept) <= StoredParagraphLength(c.before));
  }
}

}  // namespace
}  // namespace wareloom
