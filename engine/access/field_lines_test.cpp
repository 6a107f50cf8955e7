// The field-line grammar of the table-creation component, and the check of a
// whole list that names the line at fault.
#include "engine/access/field_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vestrel {
namespace {

using F = FieldFault;

// Runs single lines through ParseFieldLine alone, so values out of range for a table, such as
// decimals of -2, still count as good here.
TEST(FieldLines, LineGrammar) {
  struct Case {
    const char* line;
    FieldFault fault;
    // The defaults let a fault row state only its line and the expected fault.
    const char* name = "";
    char type = 0;
    int32_t width = 0;
    int32_t decimals = 0;
  } cases[] = {
      {"PRICE;C;10;0", F::kNone, "PRICE", 'C', 10, 0},
      {"price;c;10;0", F::kNone, "price", 'c', 10, 0},
      {"PRICE;C;10;0;", F::kNone, "PRICE", 'C', 10, 0},
      {"PRICE;C;10;0 ; ;  ", F::kNone, "PRICE", 'C', 10, 0},
      {"AMOUNT;N;12;2", F::kNone, "AMOUNT", 'N', 12, 2},
      {"AMOUNT;N; 12;  2", F::kNone, "AMOUNT", 'N', 12, 2},
      {"AMOUNT;N;+12;-2", F::kNone, "AMOUNT", 'N', 12, -2},
      {"AMOUNT;N;$1F;$2", F::kNone, "AMOUNT", 'N', 31, 2},
      {"AMOUNT;N;12;2345", F::kNone, "AMOUNT", 'N', 12, 234},
      {"DESCRIPTION_LONG;C;30;0", F::kNone, "DESCRIPTIO", 'C', 30, 0},
      {"PRICE;C;10", F::kShape},
      {"PRICE;C;10;", F::kShape},
      {"PRICE;CH;10;0", F::kShape},
      {"PRICE;;10;0", F::kShape},
      {"PRICE;;;10;0", F::kShape},
      {"PRICE", F::kShape},
      {"PRICE;C;ten;0", F::kWidth},
      {"PRICE;C;10 ;0", F::kWidth},
      {"PRICE;C;;0", F::kWidth},
      {"PRICE;C;$;0", F::kWidth},
      {"PRICE;C;-$1;0", F::kWidth},
      {"PRICE;C;99999999999;0", F::kWidth},
      {"PRICE;C;10;x", F::kDecimals},
      {"PRICE;C;10;1x", F::kDecimals},
      {";C;10;0", F::kName},
      {"  ;C;ten;0", F::kName},
  };
  for (const Case& c : cases) {
    // Adds the input line to any failure message, since all rows share the same assertions.
    SCOPED_TRACE(c.line);
    FieldLine field;
    // A mismatch ends the whole test, because the field's contents mean nothing when the fault is
    // not the expected one; later rows are then not run.
    ASSERT_EQ(ParseFieldLine(c.line, &field), c.fault);
    if (c.fault != F::kNone) continue;
    EXPECT_EQ(field.name, c.name);
    EXPECT_EQ(field.type, c.type);
    EXPECT_EQ(field.width, c.width);
    EXPECT_EQ(field.decimals, c.decimals);
  }
}

// Checks whole lists: which fault comes first, which line it is pinned to, and how many fields a
// good list yields.
TEST(FieldLines, ListCheckNamesTheFirstLineAtFault) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* what;
    Lines lines;
    FieldFault fault;
    // Counted from 0 with blank lines included, so the "width 0" row expects 2 although its bad
    // line defines only the second field.
    size_t line;     // of the fault
    size_t earlier;  // of a duplicate's first use
    size_t fields;   // when valid
  } cases[] = {
      {"five fields",
       {"ITEM;C;20;0", "SIZE;C;8;0", "PRICE;C;10;0", "COLOR;C;8;0", "NOTE;C;30;0"},
       F::kNone,
       0,
       0,
       5},
      {"empty list", {}, F::kEmptyList, 0, 0, 0},
      {"only empty lines", {"", " ; "}, F::kEmptyList, 0, 0, 0},
      {"an empty line is skipped", {"A;C;1;0", "", "B;C;1;0"}, F::kNone, 0, 0, 2},
      {"names equal in their first 10",
       {"DESCRIPTION1;C;5;0", "DESCRIPTIO;C;5;0"},
       F::kDuplicateName,
       1,
       0,
       0},
      {"names equal but for case, far apart",
       {"A;C;1;0", "Price;C;5;0", "B;C;1;0", "PRICE;C;5;0"},
       F::kDuplicateName,
       3,
       1,
       0},
      {"one bad line anywhere", {"A;C;1;0", "B;C;1;0", "C;C;1"}, F::kShape, 2, 0, 0},
      {"names differing at the 10th character",
       {"ABCDEFGHIJ;C;1;0", "ABCDEFGHIK;C;1;0"},
       F::kNone,
       0,
       0,
       2},
      // A character field of width 0 holds nothing; one byte holds 255.
      {"width 0", {"ITEM;C;20;0", "", "PRICE;C;0;0"}, F::kWidth, 2, 0, 0},
      {"width 255 and 256", {"A;C;255;0", "B;C;256;0"}, F::kWidth, 1, 0, 0},
      {"a negative width", {"A;N;-5;0"}, F::kWidth, 0, 0, 0},
      {"decimals beyond a byte", {"A;N;10;300"}, F::kDecimals, 0, 0, 0},
      {"negative decimals", {"A;N;10;-2"}, F::kDecimals, 0, 0, 0},
      // D, L and M have widths of their own, whatever the line says.
      {"fixed widths ignore the line's", {"D;d;0;0", "L;L;-1;9", "M;M;300;0"}, F::kNone, 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FieldListCheck check = CheckFieldList(c.lines);
    EXPECT_EQ(check.fault, c.fault);
    // A good list has no line at fault, so only the number of fields is compared.
    if (c.fault == F::kNone) {
      EXPECT_EQ(check.fields.size(), c.fields);
      continue;
    }
    EXPECT_EQ(check.line, c.line);
    // The earlier index is set for duplicates alone, so other faults do not compare it.
    if (c.fault == F::kDuplicateName) {
      EXPECT_EQ(check.earlier, c.earlier);
    }
    // Holds even when good lines came before the bad one, as in the row whose third line lacks its
    // decimals.
    EXPECT_TRUE(check.fields.empty());
  }
}

// Reaches the two size limits separately: wide fields exceed the record length while their count
// is still allowed, and then short fields exceed the count.
TEST(FieldLines, ListCheckRefusesWhatNoTableHolds) {
  // 257 fields of 255 bytes: the record is too long at the 257th.
  std::vector<std::string> wide;
  // The number in each name keeps the names distinct within 10 characters; otherwise the duplicate
  // check would stop the list at its second line.
  for (int i = 0; i < 257; ++i) wide.push_back("F" + std::to_string(i) + ";C;255;0");
  FieldListCheck check = CheckFieldList(wide);
  EXPECT_EQ(check.fault, F::kTooLarge);
  // With the deletion byte, 256 fields take 1 + 65280 = 65281 bytes; the next brings 65536, one
  // over the limit of 65535. Index 256 is that 257th field.
  EXPECT_EQ(check.line, 256u) << "1 + 256 x 255 bytes fit, one more does not";

  std::vector<std::string> many;
  // One field more than the limit, so the refusal must fall on the very last line.
  for (int i = 0; i < 513; ++i) many.push_back("F" + std::to_string(i) + ";L;1;0");
  check = CheckFieldList(many);
  EXPECT_EQ(check.fault, F::kTooLarge);
  // When index 512 is reached, 512 fields are already stored, and the count test refuses another
  // before adding it.
  EXPECT_EQ(check.line, 512u) << "512 fields fit";
}

}  // namespace
}  // namespace vestrel
