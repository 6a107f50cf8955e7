#include "tools/json_lines.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace wareloom {
namespace {

TEST(JsonObjectReader, ReadsTheDumpFormWithEscapes) {
  std::vector<JsonMember> members;
  std::string error;
  ASSERT_TRUE(ParseJsonObject(
      R"( {"_recno":3, "_deleted":false,"NAME":"a\"b\\c\n\u00fc\ud83d\ude00","N":-1.5e3,"D":null,"L":true} )",
      &members, &error))
      << error;
  ASSERT_EQ(members.size(), 6u);
  EXPECT_EQ(members[0].key, "_recno");
  EXPECT_EQ(members[0].value.kind, JsonValue::kNumber);
  EXPECT_EQ(members[0].value.text, "3");
  EXPECT_FALSE(members[1].value.boolean);
  EXPECT_EQ(members[2].value.text, "a\"b\\c\n\xC3\xBC\xF0\x9F\x98\x80");
  EXPECT_EQ(members[3].value.text, "-1.5e3");
  EXPECT_EQ(members[4].value.kind, JsonValue::kNull);
  EXPECT_TRUE(members[5].value.boolean);
}

TEST(JsonObjectReader, RefusesWhatIsNoFlatObject) {
  const char* cases[] = {
      "",
      "[]",
      R"({"a":1,})",
      R"({"a":1} x)",
      R"({"a":[1]})",
      R"({"a":{"b":1}})",
      R"({"a":01})",
      R"({"a":1.})",
      R"({"a":"\x"})",
      R"({"a":"\ud800"})",
      R"({"a":"unterminated})",
      R"({"a":tru})",
      R"({"a":1,"a":2})",
      "{\"a\":\"tab\there\"}",
  };
  for (const char* text : cases) {
    std::vector<JsonMember> members;
    std::string error;
    EXPECT_FALSE(ParseJsonObject(text, &members, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(NumberText, TableTextBecomesJsonNumbers) {
  struct Case {
    const char* text;
    const char* json;  // nullptr: not a number
  } cases[] = {
      {"   12.50", "12.50"}, {"-0.5", "-0.5"},   {"  .5", "0.5"},   {"5.", "5"},
      {"+007", "7"},         {"1E+05", "1e+05"}, {"0", "0"},        {"        ", nullptr},
      {"*****", nullptr},    {"12,50", nullptr}, {"1 2", nullptr},  {"-", nullptr},
      {".", nullptr},        {"1e", nullptr},    {"0x10", nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    const bool ok = NormalizeNumber(c.text, &out);
    EXPECT_EQ(ok, c.json != nullptr) << c.text;
    if (ok && c.json) {
      EXPECT_EQ(out, c.json) << c.text;
    }
  }
}

TEST(JsonLineWriter, WritesOneObjectPerLine) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    JsonLineWriter writer(out);
    writer.BeginObject();
    writer.Key("a");
    writer.Int(-12);
    writer.Key("b");
    writer.Double(0.1);
    writer.Key("c");
    writer.Double(1.0 / 0.0);
    writer.EndObject();
    writer.BeginObject();
    writer.EndObject();
  }
  std::rewind(out);
  char text[128] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(text, n), "{\"a\":-12,\"b\":0.1,\"c\":null}\n{}\n");
}

}  // namespace
}  // namespace wareloom
