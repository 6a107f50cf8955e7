// The page tests' shared inputs: the golden files of testdata/, the sample
// settings of the classic page's cases (in UTF-8) and two products.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/catalog_page.h"
#include "dataset/memory_dataset_test.h"

namespace wareloom::testing {

using dataset::testing::Row;

inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(WARELOOM_CATALOG_TESTDATA) + "/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline CatalogPageSettings SampleSettings() {
  CatalogPageSettings s;
  s.name = "Acme & Sons <Ltd>";
  s.address = "12 Main St";
  s.city = "Springfield";
  s.prov = "ON";
  s.pcode = "K1A 0B1";
  s.tel = "555-0100";
  s.email = "info@acme.example";
  s.pageTitle = "Our \"Products\"";
  s.pageColor = "White";
  s.pageFontColor = "Navy";
  s.pageHeading = "Catalog";
  s.pageParagraph = "First line\r\nSecond <I>line</I>";
  s.tableHeadingFontColor = "Yellow";
  s.tableHeadingBkColor = "Teal";
  s.tableCellFontColor = "Black";
  s.tableCellBkColor = "Silver";
  s.headings = {"No.", "Item", "", "", ""};
  s.columns = 2;
  return s;
}

inline std::vector<Row> TwoProducts() {
  Row a;
  a.id = 1;
  a.name = "Widget";
  a.price = 2.5;
  Row b;
  b.id = 2;
  b.name = "Gadget";
  return {a, b};
}

}  // namespace wareloom::testing
