#include "catalog/catalog_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "catalog/page_fixture_test.h"
#include "dataset/memory_dataset_test.h"

namespace wareloom {
namespace {

using dataset::testing::MemoryDataSet;
using dataset::testing::Row;

using testing::Fixture;
using testing::SampleSettings;
using testing::TwoProducts;

TEST(CatalogPage, PageIsByteForByteTheLayoutWithMarkupInSettingsPassedThrough) {
  MemoryDataSet products(TwoProducts());
  LineList lines;
  BuildCatalogPage(SampleSettings(), "3/7/99", products, lines);
  EXPECT_EQ(lines.Text(), Fixture("two_columns.htm"));
  EXPECT_TRUE(products.Active()) << "the dataset stays open";
  EXPECT_TRUE(products.Eof()) << "at its end";
}

// The lines between the heading row's <TR> (line 19) and </TABLE>.
std::vector<std::string> TableLines(const LineList& lines) {
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& line : lines.Lines()) {
    if (line == "</TABLE>") break;
    if (in) out.push_back(line);
    if (line == "<TABLE cellpadding=\"5\" border=\"3\" width=\"90%\">") in = true;
  }
  return out;
}

TEST(CatalogPage, ColumnCountIsClampedAndEachRowHasExactlyThatManyCells) {
  struct Case {
    int columns;
    size_t cells;
  };
  const Case cases[] = {{-3, 0}, {0, 0}, {1, 1}, {3, 3}, {5, 5}, {7, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    MemoryDataSet products(TwoProducts());
    CatalogPageSettings s = SampleSettings();
    s.columns = c.columns;
    LineList lines;
    BuildCatalogPage(s, "1/1/00", products, lines);
    std::vector<std::string> table = TableLines(lines);
    // Heading row and two record rows, each <TR>, N cells, </TR>.
    ASSERT_EQ(table.size(), 3 * (c.cells + 2));
    for (size_t row = 0; row < 3; ++row) {
      EXPECT_EQ(table[row * (c.cells + 2)], "<TR>");
      EXPECT_EQ(table[row * (c.cells + 2) + c.cells + 1], "</TR>");
    }
  }
}

TEST(CatalogPage, EmptyHeadingGivesAnEmptyBoldCellAndFieldsComeInTableOrder) {
  MemoryDataSet products(TwoProducts());
  CatalogPageSettings s = SampleSettings();
  s.headings = {"One", "", "Three", "", ""};
  s.columns = 3;
  LineList lines;
  BuildCatalogPage(s, "1/1/00", products, lines);
  std::vector<std::string> table = TableLines(lines);
  ASSERT_EQ(table.size(), 15u);
  EXPECT_EQ(table[2],
            "<TD align=\"center\" bgcolor=\"Teal\"><font color=\"Yellow\"><B></B></font></TD>");
  EXPECT_EQ(table[6], "<TD bgcolor=\"Silver\"><font color=\"Black\">1</font></TD>");
  EXPECT_EQ(table[7], "<TD bgcolor=\"Silver\"><font color=\"Black\">Widget</font></TD>");
  EXPECT_EQ(table[8], "<TD bgcolor=\"Silver\"><font color=\"Black\">2.5</font></TD>")
      << "the third field, whatever its name";
}

TEST(CatalogPage, EmptyTableAndEmptySettingsStillGiveTheWholePage) {
  MemoryDataSet products;
  LineList lines;
  CatalogPageSettings empty;
  BuildCatalogPage(empty, "1/1/00", products, lines);
  // Lines 1 to 38 but line 20, which has no cell to give.
  ASSERT_EQ(lines.Count(), 37u);
  EXPECT_EQ(lines[10], "<BODY BGCOLOR=\"\" TEXT=\"\" >");
  EXPECT_EQ(lines[14], "") << "an empty paragraph is one empty line";
  EXPECT_EQ(lines[18], "<TR>");
  EXPECT_EQ(lines[19], "</TR>");
  EXPECT_EQ(lines[20], "</TABLE>") << "the tail follows the heading row directly";
  EXPECT_EQ(lines[28], ", ,   <BR>");
}

TEST(CatalogPage, ParagraphLineBreaksOfEveryKindGoOutAsCrLf) {
  MemoryDataSet products;
  CatalogPageSettings s = SampleSettings();
  s.pageParagraph = "one\ntwo\rthree\r\nfour\n";
  LineList lines;
  BuildCatalogPage(s, "1/1/00", products, lines);
  EXPECT_NE(lines.Text().find("width=\"80%\">\r\n \r\none\r\ntwo\r\nthree\r\nfour\r\n\r\n \r\n"),
            std::string::npos)
      << lines.Text();
}

TEST(CatalogPage, PendingEditIsPostedBeforeTheRowsAreRead) {
  MemoryDataSet products(TwoProducts());
  products.Open();
  products.Last();
  products.Edit();
  products.FieldByName("NAME").SetAsString("Sprocket");
  LineList lines;
  BuildCatalogPage(SampleSettings(), "1/1/00", products, lines);
  EXPECT_EQ(products.rows[1].name, "Sprocket");
  EXPECT_NE(lines.Text().find("<font color=\"Black\">Sprocket</font>"), std::string::npos);
}

TEST(CatalogPage, ClosedDatasetThatCannotOpenEndsTheBuildWithItsError) {
  MemoryDataSet products(TwoProducts());
  products.failOpen = true;
  LineList lines;
  EXPECT_THROW(BuildCatalogPage(SampleSettings(), "1/1/00", products, lines),
               dataset::EDatabaseError);
}

}  // namespace
}  // namespace wareloom
