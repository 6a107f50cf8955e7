// The Qt-free rules of the product window: field text between code pages and
// Unicode, the navigator's enabled buttons, and where the window opens.
#include <gtest/gtest.h>

#include "products/character_refusal.h"
#include "products/engine_error_words.h"
#include "products/field_text.h"
#include "products/navigator_buttons.h"
#include "products/window_place.h"

namespace wareloom {
namespace {

TEST(FieldText, RoundTripsThroughTheTablesTextPage) {
  struct Case {
    int page;
    std::u32string text;
    std::string bytes;
  };
  const Case cases[] = {
      {1252, U"M\u00FCller \u20AC5",
       "M\xFCller \x80"
       "5"},
      {1251, U"\u0416\u0443\u043A", "\xC6\xF3\xEA"},
      {1250, U"\u0141\u00F3d\u017A",
       "\xA3\xF3"
       "d\x9F"},
      {65001, U"\u0416\u00FC", "\xD0\x96\xC3\xBC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const EncodedFieldText encoded = UnicodeToFieldText(c.page, c.text, 0);
    ASSERT_TRUE(encoded.ok);
    EXPECT_EQ(encoded.bytes, c.bytes);
    EXPECT_EQ(FieldTextToUnicode(c.page, c.bytes), c.text);
  }
}

TEST(FieldText, RefusesWhatThePageCannotHoldAndCutsToTheWidth) {
  const EncodedFieldText cyrillic = UnicodeToFieldText(1252, U"ab\u0416c", 0);
  EXPECT_FALSE(cyrillic.ok);
  EXPECT_EQ(cyrillic.refused, U'\u0416');
  EXPECT_TRUE(cyrillic.bytes.empty());
  EXPECT_FALSE(UnicodeToFieldText(1252, std::u32string(U"a\0b", 3), 0).ok) << "a NUL ends a field";

  EXPECT_EQ(UnicodeToFieldText(1252, U"abcdef", 4).bytes, "abcd");
  // UTF-8: a character that would be split is left off whole, and so is
  // everything after it.
  EXPECT_EQ(UnicodeToFieldText(65001, U"a\u0416b", 2).bytes, "a");
  EXPECT_EQ(UnicodeToFieldText(65001, U"a\u0416b", 3).bytes, "a\xD0\x96");
  // A byte that starts no UTF-8 sequence shows as the replacement character.
  EXPECT_EQ(FieldTextToUnicode(65001,
                               "a\xFF"
                               "b"),
            U"a\uFFFDb");
}

TEST(CharacterRefusal, NamesTheCharacterTheTablesPageAndAPageThatHoldsIt) {
  struct Case {
    char32_t c;
    int page;
    const char* text;
  };
  const Case cases[] = {
      {U'\u20AC', 437,
       "The character \"\u20AC\" (U+20AC) cannot be stored in this table (code page 437). A "
       "table made in code page 1252 (Windows Western) would hold it."},
      {U'\u03A9', 1252,
       "The character \"\u03A9\" (U+03A9) cannot be stored in this table (code page 1252). A "
       "table made in code page 1253 (Windows Greek) would hold it."},
      {U'\u4E2D', 866,
       "The character \"\u4E2D\" (U+4E2D) cannot be stored in this table (code page 866). A "
       "table made in UTF-8 would hold it."},
      // No table holds a NUL, which would end the field; a control shows as
      // its code point alone.
      {0, 65001, "The character (U+0000) cannot be stored in this table (UTF-8)."},
      {U'\u0085', 437,
       "The character (U+0085) cannot be stored in this table (code page 437). A table made in "
       "UTF-8 would hold it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(CharacterRefusal(c.c, c.page), c.text);
  }
}

TEST(EngineErrorWords, ReportsOnTheProductTableAreSaidInWordsWithTheReportAsDetail) {
  const std::string lock = kLockConflictText;
  const std::string heldOpen =
      std::string(kHeldOpenText) + ": /srv/catalog.dbf\n" + kHeldOpenAdvice + "\n\n";
  const std::string noTable = std::string(kNoProductTableText) + "\n\n";
  struct Case {
    std::string message;
    std::string words;  // empty: the message as it is
    bool conflict;
  };
  const Case cases[] = {
      {"Vestrel Error 33, Subcode 1112  /srv/catalog.dbf", "", true},  // the dataset's
      {"Vestrel Error 33, SubCode 1201  /srv/catalog.dbf", "", true},  // the engine's own
      {"Record is locked by another user", "", true},
      {"Vestrel Error 32, Subcode 1204  /srv/catalog.dbf",
       heldOpen + "Vestrel Error 32, Subcode 1204  /srv/catalog.dbf", false},
      {"Vestrel Error 32, SubCode 1204  /srv/catalog.dbf",
       heldOpen + "Vestrel Error 32, SubCode 1204  /srv/catalog.dbf", false},
      {"Vestrel Error 32, Subcode 1204  ",
       std::string(kHeldOpenText) + "\n" + kHeldOpenAdvice + "\n\nVestrel Error 32, Subcode 1204  ",
       false},
      {"Cannot find file /home/u/.local/share/wareloom/CATALOG.DBF",
       noTable + "Cannot find file /home/u/.local/share/wareloom/CATALOG.DBF", false},
      {"Cannot find file /srv/catalog.dbf", noTable + "Cannot find file /srv/catalog.dbf", false},
      {"Cannot find file /srv/catalog.dbf/ORDERS.NDX", "", false},
      {"Cannot find file /srv/OLDCATALOG.DBF", "", false},
      {"Vestrel Error 330, Subcode 1112  /srv/catalog.dbf", "", false},
      {"Vestrel Error 320, Subcode 1204  /srv/catalog.dbf", "", false},
      {"Vestrel Error 112, Subcode 1102  /srv/catalog.dbf", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(IsLockConflict(c.message), c.conflict);
    const std::string words = c.conflict        ? lock + "\n\n" + c.message
                              : c.words.empty() ? c.message
                                                : c.words;
    EXPECT_EQ(InWords(c.message), words);
    EXPECT_EQ(InWords(words), words) << "said in words once";
    EXPECT_EQ(BuildLocalInWords(c.message), words);
  }
  // Only Build Local knows why a field position is past the table's end.
  EXPECT_EQ(InWords("List index out of bounds (2)"), "List index out of bounds (2)");
  EXPECT_EQ(BuildLocalInWords("List index out of bounds (2)"),
            std::string("List index out of bounds (2)\n") + kTooManyHeadingsText);
}

TEST(NavigatorButtons, FollowTheDatasetsState) {
  // First Prior Next Last Insert Delete Edit Post Cancel Refresh
  struct Case {
    const char* what;
    NavigatorView view;
    const char* enabled;
  };
  const Case cases[] = {
      {"closed", {false, false, false, true, true, false}, "----------"},
      {"open, empty", {true, true, true, true, true, false}, "----+-+--+"},
      {"on the first record", {true, true, false, false, true, false}, "--+++++--+"},
      {"in the middle", {true, false, false, false, true, false}, "+++++++--+"},
      {"on the last record", {true, false, true, false, true, false}, "++--+++--+"},
      {"editing", {true, false, false, false, true, true}, "++++++-+++"},
      {"read-only", {true, false, false, false, false, false}, "++++-----+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto on = NavigatorButtonsEnabled(c.view);
    std::string got;
    for (bool b : on) got += b ? '+' : '-';
    EXPECT_EQ(got, c.enabled);
  }
  EXPECT_STREQ(NavigateButtonHint(TNavigateBtn::nbFirst), "First record");
  EXPECT_STREQ(NavigateButtonHint(TNavigateBtn::nbRefresh), "Refresh data");
}

TEST(WindowPlace, CentredUnlessThatCoversTheOwnerThenBesideIt) {
  const ScreenRect screen{0, 0, 1920, 1080};
  // No owner, or an owner out of the way: centred.
  EXPECT_EQ(PlaceBesideOwner(570, 321, {}, screen, 8).x, (1920 - 570) / 2);
  const ScreenPoint away = PlaceBesideOwner(570, 321, {0, 0, 300, 200}, screen, 8);
  EXPECT_EQ(away.x, (1920 - 570) / 2);
  EXPECT_EQ(away.y, (1080 - 321) / 2);
  // A centred owner: right of it when there is room.
  const ScreenRect owner{680, 380, 559, 320};
  const ScreenPoint right = PlaceBesideOwner(570, 321, owner, screen, 8);
  EXPECT_EQ(right.x, owner.Right() + 8);
  EXPECT_EQ(right.y, owner.y);
  // A narrow screen: below it.
  const ScreenRect tall{0, 0, 1280, 1024};
  const ScreenRect centred{360, 352, 559, 320};
  const ScreenPoint below = PlaceBesideOwner(570, 321, centred, tall, 8);
  EXPECT_EQ(below.y, centred.Bottom() + 8);
  EXPECT_LE(below.x + 570, 1280);
  // No room anywhere: on the screen, covering as little as can be.
  const ScreenRect small{0, 0, 1024, 768};
  const ScreenRect middle{232, 224, 559, 320};
  const ScreenPoint least = PlaceBesideOwner(570, 321, middle, small, 8);
  EXPECT_GE(least.x, 0);
  EXPECT_GE(least.y, 0);
  EXPECT_LE(least.x + 570, 1024);
  EXPECT_LE(least.y + 321, 768);
  EXPECT_EQ(least.y, 768 - 321) << "the bottom of the screen covers the owner least";
}

TEST(WindowPlace, TheFrameOpensOnTheAvailableAreaWithItsTitleBarReachable) {
  // A 570 x 321 client area framed as openbox frames the main window (its
  // 559 x 314 client area centred on the screen): 1 pixel at the sides, a
  // 20-pixel title bar, 5 at the bottom.
  const FrameMargins frame{1, 20, 1, 5};
  struct Case {
    const char* what;
    ScreenRect screen;
    ScreenRect owner;  // frame
    ScreenPoint client;
  };
  const Case cases[] = {
      // There the client area used to go where the frame should (y 1, the
      // title bar above the screen).
      {"1280 x 1024: above the main window", {0, 0, 1280, 1024}, {361, 355, 561, 339}, {362, 21}},
      {"1920 x 1080: right of it", {0, 0, 1920, 1080}, {680, 363, 561, 339}, {1250, 383}},
      {"a panel along the top: below the panel", {0, 32, 1280, 992}, {361, 370, 561, 339}, {}},
      {"a screen smaller than the window: from its corner",
       {0, 0, 500, 300},
       {0, 0, 400, 200},
       {1, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScreenPoint at = PlaceClientArea(570, 321, frame, c.owner, c.screen, 8);
    const ScreenRect outer{at.x - frame.left, at.y - frame.top, 570 + frame.left + frame.right,
                           321 + frame.top + frame.bottom};
    EXPECT_GE(outer.x, c.screen.x);
    EXPECT_GE(outer.y, c.screen.y);
    if (outer.width <= c.screen.width && outer.height <= c.screen.height) {
      EXPECT_LE(outer.Right(), c.screen.Right());
      EXPECT_LE(outer.Bottom(), c.screen.Bottom());
    }
    if (c.client.x != 0 || c.client.y != 0) {
      EXPECT_EQ(at.x, c.client.x);
      EXPECT_EQ(at.y, c.client.y);
    }
  }
}

}  // namespace
}  // namespace wareloom
