#include "catalog/page_text.h"

#include <gtest/gtest.h>

namespace wareloom {
namespace {

TEST(PageText, FieldTextOfEachCodePageBecomesWindows1252AndReferences) {
  const struct {
    const char* text;
    int page;
    const char* page_text;
  } cases[] = {
      {"Caf\xe9 <b>", 1252, "Caf\xe9 <b>"},  // as stored
      {"Caf\xe9", 0, "Caf\xe9"},
      // Windows-1251: Cyrillic capital Pe, small er, small i.
      {"\xcf\xf0\xe8 1", 1251, "&#1055;&#1088;&#1080; 1"},
      // Code page 437: e acute, sigma, alpha, a shade block.
      {"\x82 \xe4\xe0\xb0", 437, "\xe9 &#931;&#945;&#9617;"},
      // A byte above ASCII among eight or more, at the start and at the end.
      {"\x82"
       "234567890",
       437,
       "\xe9"
       "234567890"},
      {"123456789\x82", 437, "123456789\xe9"},
      {"12345678", 437, "12345678"},
      {"Caf\xc3\xa9 \xe2\x82\xac \xce\xa9", 65001, "Caf\xe9 \x80 &#937;"},
      {"\xf0\x9f\x98\x80", 65001, "&#128512;"},
      // Bytes that are no UTF-8 are Windows-1252, the whole text alike: an
      // overlong NUL is no NUL, an overlong '<' no markup.
      {"a\xc0\x80"
       "b",
       65001,
       "a\xc0\x80"
       "b"},
      {"\xc0\xbc", 65001, "\xc0\xbc"},
      {"\xc3\xa9 \xe9", 65001, "\xc3\xa9 \xe9"},
      {"\xed\xa0\x80", 65001, "\xed\xa0\x80"},          // a surrogate
      {"\xf4\x90\x80\x80", 65001, "\xf4\x90\x80\x80"},  // past U+10FFFF
      {"a\xff", 65001, "a\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FieldTextForPage(c.text, c.page), c.page_text);
    std::string room;
    EXPECT_EQ(FieldTextForPage(c.text, c.page, room), c.page_text) << "as a view";
  }
}

}  // namespace
}  // namespace wareloom
