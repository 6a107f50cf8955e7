#include "catalog/line_list.h"

#include <gtest/gtest.h>

namespace wareloom {
namespace {

TEST(LineList, TextEndsEveryLineWithCrLf) {
  LineList lines;
  EXPECT_EQ(lines.Text(), "");
  lines.Add("<HTML>");
  lines.Add("");
  lines.Add("</HTML>");
  EXPECT_EQ(lines.Text(), "<HTML>\r\n\r\n</HTML>\r\n");
  lines.Clear();
  EXPECT_EQ(lines.Count(), 0u);
}

TEST(LineList, SetTextSplitsAtEveryLineBreakKind) {
  LineList lines;
  lines.SetText("a\r\nb\nc\rd");
  ASSERT_EQ(lines.Count(), 4u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[3], "d");
  lines.SetText("x\r\n");
  ASSERT_EQ(lines.Count(), 1u);
  EXPECT_EQ(lines.Text(), "x\r\n");
}

}  // namespace
}  // namespace wareloom
