#include "catalog/modern_text.h"

#include <gtest/gtest.h>

namespace wareloom {
namespace {

TEST(ModernText, EachTextIsEscapedForItsPlaceAndNoneCanEndItsElement) {
  const struct {
    const char* text;
    int page;
    const char* html;
    const char* json;
  } cases[] = {
      {"Tom & Jerry <b>\"x\"</b>", 65001, "Tom &amp; Jerry &lt;b&gt;&quot;x&quot;&lt;/b&gt;",
       "\"Tom \\u0026 Jerry \\u003cb\\u003e\\\"x\\\"\\u003c/b\\u003e\""},
      {"</script><!--", 65001, "&lt;/script&gt;&lt;!--", "\"\\u003c/script\\u003e\\u003c!--\""},
      {"a\\b\tc\r\nd", 65001, "a\\b\tc\r\nd", "\"a\\\\b\\tc\\r\\nd\""},
      // Controls HTML does not allow: U+FFFD in the page, kept in the JSON.
      {"x\x01y\x7f", 65001, "x\xef\xbf\xbdy\xef\xbf\xbd", "\"x\\u0001y\\u007f\""},
      {"\xc2\x85|\xef\xb7\x90|\xef\xbf\xbf", 65001, "\xef\xbf\xbd|\xef\xbf\xbd|\xef\xbf\xbd",
       "\"\\u0085|\\ufdd0|\\uffff\""},
      {"\xe2\x80\xa8", 65001, "\xe2\x80\xa8", "\"\\u2028\""},
      {"\xf0\x9f\xbf\xbe", 65001, "\xef\xbf\xbd", "\"\\ud83f\\udffe\""},  // U+1FFFE
      // Text of a table's code page becomes UTF-8: Windows-1252 e acute and
      // euro, 437 e acute and sigma, 1252 bytes that are no UTF-8.
      {"Caf\xe9 \x80", 1252, "Caf\xc3\xa9 \xe2\x82\xac", "\"Caf\xc3\xa9 \xe2\x82\xac\""},
      {"\x82\xe4", 437, "\xc3\xa9\xce\xa3", "\"\xc3\xa9\xce\xa3\""},
      {"\xe9<", 65001, "\xc3\xa9&lt;", "\"\xc3\xa9\\u003c\""},
      // 0x81 is no character of Windows-1252.
      {"a\x81", 1252, "a\xef\xbf\xbd", "\"a\\u0081\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Html(c.text, c.page), c.html);
    std::string json;
    AppendJsonString(json, c.text, c.page);
    EXPECT_EQ(json, c.json);
  }
}

TEST(ModernText, CssStringsEscapeQuotesBackslashesAndEveryAngleBracket) {
  const struct {
    const char* text;
    const char* css;
  } cases[] = {
      {"Price", "\"Price\""},
      {"Size \"in\" \\ cm", "\"Size \\\"in\\\" \\\\ cm\""},
      {"</style><script>", "\"\\3c /style>\\3c script>\""},
      {"two\r\nlines", "\"two\\d \\a lines\""},
      {"Gr\xc3\xb6\xc3\x9f"
       "e",
       "\"Gr\xc3\xb6\xc3\x9f"
       "e\""},
      {"\xc2\x9f", "\"\\9f \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string css;
    AppendCssString(css, c.text);
    EXPECT_EQ(css, c.css);
  }
}

TEST(ModernText, DescriptionIsOneLineCutAfterAWordAtMostTheLimit) {
  EXPECT_EQ(DescriptionText("  Prices include tax.\r\nOpen\tdaily.  "),
            "Prices include tax. Open daily.");
  EXPECT_EQ(DescriptionText(""), "");
  const std::string word = "abcdefghi ";  // ten characters
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += word;
  sixteen.pop_back();  // 159 characters: no cut
  EXPECT_EQ(DescriptionText(sixteen), sixteen);
  // 160 characters with the ellipsis after the sixteenth word; a word that
  // runs past the limit goes whole.
  EXPECT_EQ(DescriptionText(sixteen + " more words"), sixteen + "\xe2\x80\xa6");
  EXPECT_EQ(DescriptionText(sixteen + "xyz more"), sixteen.substr(0, 149) + "\xe2\x80\xa6");
  // Characters, not bytes: 200 e acutes in one word are cut inside it.
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\xc3\xa9";
  const std::string cut = DescriptionText(accents, 10);
  EXPECT_EQ(cut, accents.substr(0, 18) + "\xe2\x80\xa6");
}

TEST(ModernText, TelephoneMailAndLanguageFormsAreCheckedBeforeUse) {
  const struct {
    const char* tel;
    const char* href;
  } tels[] = {
      {"+1 (613) 555-0199", "tel:+16135550199"},
      {"613-555-0199 ext. 12", "tel:6135550199"},
      {" +44 20 7946 0958", "tel:+442079460958"},
      {"none", ""},
      {"", ""},
  };
  for (const auto& t : tels) EXPECT_EQ(TelHref(t.tel), t.href) << t.tel;

  const struct {
    const char* email;
    const char* href;
  } mails[] = {
      {"sales@brook.example", "mailto:sales@brook.example"},
      {"o'neil&co@brook.example", "mailto:o%27neil%26co@brook.example"},
      {"j\xc3\xbcrg@brook.example", "mailto:j%C3%BCrg@brook.example"},
      {"a\"><script>@x", "mailto:a%22%3E%3Cscript%3E@x"},
      {"two words@brook.example", ""},
      {"no-at.example", ""},
      {"@brook.example", ""},
      {"a@b@c", ""},
      {"sales@", ""},
  };
  for (const auto& m : mails) EXPECT_EQ(MailtoHref(m.email), m.href) << m.email;

  for (const char* good : {"en", "de-CH", "sr-Latn-RS", "gsw", "es-419"})
    EXPECT_TRUE(IsLanguageTag(good)) << good;
  for (const char* bad : {"", "e", "english", "en_CA", "en-", "-en", "de-\"x", "C", "en-abcdefghi"})
    EXPECT_FALSE(IsLanguageTag(bad)) << bad;
}

}  // namespace
}  // namespace wareloom
