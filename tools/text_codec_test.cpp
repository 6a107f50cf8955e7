#include "tools/text_codec.h"

#include <gtest/gtest.h>

#include "tools/base64.h"

namespace wareloom {
namespace {

std::string Json(const ByteCodec& codec, std::string_view bytes) {
  std::string out;
  codec.AppendJson(out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return out;
}

TEST(ByteCodec, DecodesEachCodePage) {
  const ByteCodec oem(CodePage::kOem437);
  const ByteCodec ansi(CodePage::kAnsi1252);
  // 0x81 u-umlaut, 0xE1 sharp s, 0xAB one half, 0xB0 a shade block in 437.
  EXPECT_EQ(Json(oem, "\x81\xE1\xAB\xB0"), "\xC3\xBC\xC3\x9F\xC2\xBD\xE2\x96\x91");
  // 0x80 euro sign, 0xFC u-umlaut in Windows-1252.
  EXPECT_EQ(Json(ansi, "\x80\xFC"), "\xE2\x82\xAC\xC3\xBC");
  EXPECT_EQ(Json(oem, std::string_view("q\"b\\\r\n\t\x01\x00", 9)),
            "q\\\"b\\\\\\r\\n\\t\\u0001\\u0000");
}

TEST(ByteCodec, EncodeIsTheInverseAndRefusesWhatThePageLacks) {
  for (CodePage page : {CodePage::kOem437, CodePage::kAnsi1252}) {
    const ByteCodec codec(page);
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string utf8;
    codec.AppendUtf8(utf8, reinterpret_cast<const uint8_t*>(all.data()), all.size());
    std::string back;
    char32_t bad = 0;
    ASSERT_TRUE(codec.Encode(utf8, &back, &bad));
    EXPECT_EQ(back, all);
  }
  const ByteCodec oem(CodePage::kOem437);
  std::string out;
  char32_t bad = 0;
  EXPECT_FALSE(oem.Encode("price \xE2\x82\xAC", &out, &bad));  // no euro sign in 437
  EXPECT_EQ(bad, U'\u20AC');
  EXPECT_FALSE(oem.Encode("\xC3", &out, &bad));  // cut UTF-8
  EXPECT_EQ(bad, 0xFFFDu);
  EXPECT_FALSE(oem.Encode("\xC0\xAF", &out, &bad));  // overlong
}

TEST(ByteCodec, TablePagesAndUtf8) {
  const ByteCodec cyrillic(866);
  EXPECT_EQ(Json(cyrillic, "\x99\xE3\xAA\xA0"), "Щука");
  std::string out;
  char32_t bad = 0;
  ASSERT_TRUE(cyrillic.Encode("Щука", &out, &bad));
  EXPECT_EQ(out, "\x99\xE3\xAA\xA0");
  EXPECT_FALSE(cyrillic.Encode("Łódź", &out, &bad));
  EXPECT_EQ(bad, U'\u0141');
  EXPECT_EQ(DescribeChar(bad), "\"Ł\" (U+0141)");
  EXPECT_EQ(DescribeChar(0x1A), "U+001A");

  // UTF-8 tables: valid sequences pass, a character cut at the end of the
  // field and a stray byte read as U+FFFD; quotes and controls are escaped.
  const ByteCodec utf8(65001);
  EXPECT_EQ(Json(utf8, "Номер \"1\"\n"), "Номер \\\"1\\\"\\n");
  EXPECT_EQ(Json(utf8, "ab\xD0"), "ab\xEF\xBF\xBD");
  EXPECT_EQ(Json(utf8,
                 "\xFF"
                 "a"),
            "\xEF\xBF\xBD"
            "a");
  ASSERT_TRUE(utf8.Encode("Łódź €", &out, &bad));
  EXPECT_EQ(out, "Łódź €");
  EXPECT_FALSE(utf8.Encode("\xC3", &out, &bad));
  EXPECT_EQ(bad, 0xFFFDu);
}

TEST(Base64, RoundTripsAndRefusesBadText) {
  for (size_t size : {0, 1, 2, 3, 4, 700}) {
    std::string data;
    for (size_t i = 0; i < size; ++i) data.push_back(static_cast<char>(i * 37 + 11));
    std::string text, back;
    AppendBase64(text, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    EXPECT_EQ(text.size(), (size + 2) / 3 * 4);
    ASSERT_TRUE(DecodeBase64(text, &back));
    EXPECT_EQ(back, data);
  }
  std::string text;
  AppendBase64(text, reinterpret_cast<const uint8_t*>("foob"), 4);
  EXPECT_EQ(text, "Zm9vYg==");
  std::string out;
  for (const char* bad : {"Zm9", "Zm9v Yg==", "Zm=v", "Zg==Zm9v", "Zm9*"}) {
    EXPECT_FALSE(DecodeBase64(bad, &out)) << bad;
  }
}

}  // namespace
}  // namespace wareloom
