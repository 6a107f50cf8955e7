#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Utf8, DecodesOnlyWellFormedSequences) {
  struct Case {
    const char* bytes;
    size_t length;  // 0: no character starts there
    char32_t c;
  } cases[] = {
      {"A", 1, U'A'},
      {"\xC3\xA9", 2, U'\u00E9'},
      {"\xE2\x82\xAC", 3, U'\u20AC'},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"\xC0\x80", 0, 0},          // overlong NUL
      {"\xE0\x80\xAF", 0, 0},      // overlong '/'
      {"\xED\xA0\x80", 0, 0},      // surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xE2\x82", 0, 0},          // cut short
      {"\x80", 0, 0},              // stray continuation byte
      {"\xC3\x41", 0, 0},          // continuation missing
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.bytes);
    char32_t c = 0;
    EXPECT_EQ(DecodeUtf8(t.bytes, 0, &c), t.length);
    if (t.length != 0) {
      EXPECT_EQ(c, t.c);
      std::string back;
      AppendUtf8(back, c);
      EXPECT_EQ(back, t.bytes);
    }
  }
}

TEST(Utf8, MessageBytesThatAreNotUtf8ReadAsWindows1252) {
  EXPECT_EQ(MessageAsUtf8("Cannot find file /tmp/caf\xc3\xa9.dbf"),
            "Cannot find file /tmp/caf\xc3\xa9.dbf");
  EXPECT_EQ(MessageAsUtf8("caf\xe9 \x80"), "caf\xc3\xa9 \xe2\x82\xac");
  EXPECT_EQ(MessageAsUtf8("a\xc0\x80"
                          "b"),
            "a\xc3\x80\xe2\x82\xac"
            "b")
      << "an overlong NUL is two Windows-1252 characters, never a NUL";
  EXPECT_EQ(MessageAsUtf8(""), "");
}

}  // namespace
}  // namespace platform
