// The field-line grammar of the table-creation component.
#include "engine/access/field_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vestrel {
namespace {

TEST(FieldLines, LineGrammar) {
  struct Case {
    const char* line;
    bool valid;
    const char* name;
    char type;
    int32_t width;
    int32_t decimals;
  } cases[] = {
      {"PRICE;C;10;0", true, "PRICE", 'C', 10, 0},
      {"price;c;10;0", true, "price", 'c', 10, 0},
      {"PRICE;C;10;0;", true, "PRICE", 'C', 10, 0},
      {"PRICE;C;10;0 ; ;  ", true, "PRICE", 'C', 10, 0},
      {"AMOUNT;N;12;2", true, "AMOUNT", 'N', 12, 2},
      {"AMOUNT;N; 12;  2", true, "AMOUNT", 'N', 12, 2},
      {"AMOUNT;N;+12;-2", true, "AMOUNT", 'N', 12, -2},
      {"AMOUNT;N;$1F;$2", true, "AMOUNT", 'N', 31, 2},
      {"AMOUNT;N;12;2345", true, "AMOUNT", 'N', 12, 234},
      {"DESCRIPTION_LONG;C;30;0", true, "DESCRIPTIO", 'C', 30, 0},
      {"PRICE;C;10", false, "", 0, 0, 0},
      {"PRICE;C;10;", false, "", 0, 0, 0},
      {"PRICE;CH;10;0", false, "", 0, 0, 0},
      {"PRICE;;10;0", false, "", 0, 0, 0},
      {"PRICE;;;10;0", false, "", 0, 0, 0},
      {"PRICE;C;ten;0", false, "", 0, 0, 0},
      {"PRICE;C;10 ;0", false, "", 0, 0, 0},
      {"PRICE;C;;0", false, "", 0, 0, 0},
      {"PRICE;C;10;x", false, "", 0, 0, 0},
      {"PRICE;C;10;1x", false, "", 0, 0, 0},
      {"PRICE;C;$;0", false, "", 0, 0, 0},
      {"PRICE;C;-$1;0", false, "", 0, 0, 0},
      {"PRICE;C;99999999999;0", false, "", 0, 0, 0},
      {"PRICE", false, "", 0, 0, 0},
      {";C;10;0", false, "", 0, 0, 0},
      {"  ;C;10;0", false, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<FieldLine> field = ParseFieldLine(c.line);
    ASSERT_EQ(field.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(field->name, c.name);
    EXPECT_EQ(field->type, c.type);
    EXPECT_EQ(field->width, c.width);
    EXPECT_EQ(field->decimals, c.decimals);
  }
}

TEST(FieldLines, ListNeedsValidLinesWithDistinctNames) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* what;
    Lines lines;
    size_t fields;  // 0: invalid
  } cases[] = {
      {"five fields",
       {"ITEM;C;20;0", "SIZE;C;8;0", "PRICE;C;10;0", "COLOR;C;8;0", "NOTE;C;30;0"},
       5},
      {"empty list", {}, 0},
      {"only empty lines", {"", " ; "}, 0},
      {"an empty line is skipped", {"A;C;1;0", "", "B;C;1;0"}, 2},
      {"names equal in their first 10", {"DESCRIPTION1;C;5;0", "DESCRIPTIO;C;5;0"}, 0},
      {"names equal but for case, far apart",
       {"Price;C;5;0", "A;C;1;0", "B;C;1;0", "PRICE;C;5;0"},
       0},
      {"one bad line anywhere", {"A;C;1;0", "B;C;1;0", "C;C;1"}, 0},
      {"names differing at the 10th character", {"ABCDEFGHIJ;C;1;0", "ABCDEFGHIK;C;1;0"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto fields = ParseFieldList(c.lines);
    EXPECT_EQ(fields ? fields->size() : 0u, c.fields);
  }
}

}  // namespace
}  // namespace vestrel
