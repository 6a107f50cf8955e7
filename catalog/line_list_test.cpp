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

TEST(LineList, BlockAppendsItsLinesWhole) {
  LineList lines;
  lines.Add("<TABLE>");
  LineBlock row;
  // Past the block's first room, so that it has to grow.
  const std::string wide(3000, 'w');
  row.Add("<TR>");
  row.AddJoined({"<TD>", "", wide, "</TD>"});
  row.AddJoined({});
  lines.Add(row);
  row.Clear();
  row.Add("</TR>");
  lines.Add(row);
  lines.Add(LineBlock());
  ASSERT_EQ(lines.Count(), 5u);
  EXPECT_EQ(lines[0], "<TABLE>");
  EXPECT_EQ(lines[1], "<TR>");
  EXPECT_EQ(lines[2], "<TD>" + wide + "</TD>");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "</TR>");
  EXPECT_EQ(lines.Text(), "<TABLE>\r\n<TR>\r\n<TD>" + wide + "</TD>\r\n\r\n</TR>\r\n");
}

TEST(LineList, BlocksGrowItsRoomByDoubling) {
  LineList lines;
  LineBlock row;
  row.Add("<TR>");
  row.Add("<TD>x</TD>");
  row.Add("</TR>");
  int growths = 0;
  size_t room = lines.LineRoom();
  for (int i = 0; i < 20000; ++i) {
    lines.Add(row);
    if (lines.LineRoom() != room) ++growths;
    room = lines.LineRoom();
  }
  EXPECT_EQ(lines.Count(), 60000u);
  // Doubling from one row's 3 lines reaches 60000 lines in 15 steps; growing
  // by one row's room each time would take one per row.
  EXPECT_LE(growths, 16);
}

}  // namespace
}  // namespace wareloom
