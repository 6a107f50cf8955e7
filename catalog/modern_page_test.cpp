/*
 * Builds pages from settings and datasets held in memory and looks at the finished text: one test
 * compares the whole page with a stored one, others search it for pieces that must or must not be
 * there. The datasets are handed over without being opened, so opening and walking them is part of
 * what is tested. The pieces are searched for with the page's exact punctuation and CR LF, so a
 * change of spacing or attribute order in the builder fails here even where a browser would see no
 * difference.
 */
#include "catalog/modern_page.h"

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

// Searches on from one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ModernPage, PageOfTheClassicSampleIsItsFixtureAndLeavesTheDatasetAtItsEnd) {
  MemoryDataSet products(TwoProducts());
  LineList lines;
  BuildModernPage(SampleSettings(), "en", products, lines);
  // With this variable set, the page just built is written as the golden file before the
  // comparison below. Binary mode keeps its CR LF line ends as they were built.
  if (std::getenv("WARELOOM_WRITE_GOLDEN")) {
    std::ofstream(std::string(WARELOOM_CATALOG_TESTDATA) + "/modern_two_columns.htm",
                  std::ios::binary)
        << lines.Text();
  }
  EXPECT_EQ(lines.Text(), Fixture("modern_two_columns.htm"));
  EXPECT_TRUE(products.Active() && products.Eof());
  // Two builds give the same page: it carries no date.
  MemoryDataSet again(TwoProducts());
  LineList second;
  BuildModernPage(SampleSettings(), "en", again, second);
  EXPECT_EQ(second.Text(), lines.Text());
}

TEST(ModernPage, ColourSettingsThatNameNoColourNeverReachTheStyleSheet) {
  CatalogPageSettings s = SampleSettings();
  s.pageColor = "red;}</style><script>alert(1)</script>";
  s.pageFontColor = "NAVY";
  s.tableHeadingBkColor = "expression(alert(1))";
  s.tableHeadingFontColor = "";
  s.tableCellBkColor = "#ff0000";
  s.tableCellFontColor = "";
  MemoryDataSet products(TwoProducts());
  LineList lines;
  BuildModernPage(s, "en", products, lines);
  const std::string page = lines.Text();
  EXPECT_EQ(page.find("alert"), std::string::npos);
  EXPECT_EQ(page.find("#ff0000"), std::string::npos);
  // "NAVY" comes out in lower case, and the body rule holds nothing else because the page colour
  // was refused.
  EXPECT_NE(page.find("\r\nbody{color:navy}\r\n"), std::string::npos) << "only the colour name";
  // Neither heading colour is usable, one being no colour name and the other empty, so the rule is
  // left out as a whole and not written with an empty body.
  EXPECT_EQ(page.find("#products thead th,address{"), std::string::npos);
  EXPECT_EQ(Occurrences(page, "</style>"), 1u);
}

TEST(ModernPage, StructuredDataListsTheFirstThousandProductsAndCountsThemAll) {
  MemoryDataSet products;
  products.Generate(kStructuredDataProducts + 5);
  LineList lines;
  BuildModernPage(SampleSettings(), "en", products, lines);
  const std::string page = lines.Text();
  // Body rows begin with a th cell, so this counts 1000 + 5 = 1005 rows.
  EXPECT_EQ(Occurrences(page, "<tr><th>"), static_cast<size_t>(kStructuredDataProducts + 5))
      << "every product in the table";
  EXPECT_NE(page.find("\"numberOfItems\":1005,"), std::string::npos);
  EXPECT_EQ(Occurrences(page, "{\"@type\":\"ListItem\""),
            static_cast<size_t>(kStructuredDataProducts));
  // Positions count from 1, so the last product listed has position 1000, not 999.
  EXPECT_NE(page.find("\"position\":1000,\"item\":{\"@type\":\"Product\",\"name\":\"1000\""),
            std::string::npos);
  EXPECT_NE(page.find("\"name\":\"1000\",\"additionalProperty\":[{\"@type\":\"PropertyValue\","
                      "\"name\":\"Item\",\"value\":\"Item 1000\"}]}}\r\n]}"),
            std::string::npos)
      << "the last item ends the list without a comma";
}

TEST(ModernPage, NoColumnsGiveNoTableNoSearchAndNoProductsButTheShop) {
  CatalogPageSettings s = SampleSettings();
  s.columns = 0;
  MemoryDataSet products(TwoProducts());
  LineList lines;
  BuildModernPage(s, "en", products, lines);
  const std::string page = lines.Text();
  EXPECT_EQ(page.find("<table"), std::string::npos);
  EXPECT_EQ(page.find("id=\"find\""), std::string::npos);
  EXPECT_EQ(page.find("ItemList"), std::string::npos);
  EXPECT_NE(page.find("{\"@type\":\"Store\",\"name\":\"Acme \\u0026 Sons \\u003cLtd\\u003e\""),
            std::string::npos);
  EXPECT_TRUE(products.Active() && products.Eof()) << "the records are still walked";
}

TEST(ModernPage, EmptySettingsAndTableStillGiveATitledPageWithoutEmptyElements) {
  CatalogPageSettings empty;
  empty.columns = 1;
  MemoryDataSet products;
  LineList lines;
  BuildModernPage(empty, "not a tag", products, lines);
  const std::string page = lines.Text();
  EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(page.find("<title>Catalog</title>"), std::string::npos);
  // The last piece would be a style sheet that opens with a body rule; the fixed one opens with
  // "*" and doesn't match.
  for (const char* absent : {"<h1>", "<address>", "<tbody>", "name=\"description\"",
                             "\"@type\":\"Store\"", "<style>\r\nbody{"})
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
  EXPECT_NE(page.find("\"numberOfItems\":0,\"itemListElement\":[\r\n]}"), std::string::npos);
}

TEST(ModernPage, ClosedDatasetThatCannotOpenEndsTheBuildWithItsError) {
  MemoryDataSet products(TwoProducts());
  products.failOpen = true;
  LineList lines;
  // The dataset is still closed when handed over, so it is the build's own attempt to open it that
  // fails.
  EXPECT_THROW(BuildModernPage(SampleSettings(), "en", products, lines), dataset::EDatabaseError);
}

}  // namespace
}  // namespace wareloom
