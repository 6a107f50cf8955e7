// The catalog page builder's core: the settings' texts and the product
// dataset in, the lines of catalog.htm out, in the line buffer. No Qt: every
// text is 8-bit, in the window code page (Windows-1252), exactly as it goes
// into the file; nothing is trimmed or escaped, so a setting may carry
// markup of its own.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "catalog/line_list.h"

namespace dataset {
class TDataSet;
}

namespace wareloom {

// The home page named by the link in the page's last line.
inline constexpr char kHomePageAddress[] = "https://www.brondwick.example/wareloom/";

// The texts of the settings the page is built from, in Windows-1252.
struct CatalogPageSettings {
  // "Company Info".
  std::string name, address, city, prov, pcode, tel, email;
  // "Web Page Setup".
  std::string pageTitle, pageColor, pageFontColor, pageHeading, pageParagraph;
  // "Table Setup".
  std::string tableHeadingFontColor, tableHeadingBkColor, tableCellFontColor, tableCellBkColor;
  // "Database": the five headings and the column count.
  std::array<std::string, 5> headings;
  int columns = 0;
};

// The column count of the page: `columns` limited to 0 to 5.
int ClampColumns(int columns);

// A field's text as the page holds it. `page` is the code page of the
// dataset's text: Windows-1252 (and 0, unknown) stays byte for byte; any
// other page (a table of another script, a UTF-8 table) is decoded and
// written in Windows-1252, with a numeric character reference for each
// character Windows-1252 cannot hold.
std::string FieldTextForPage(const std::string& text, int page);

// Empties `lines` and appends the page: the head, one row of N cells for
// every record the dataset shows (the first N fields in table order, as
// text), then the tail. The dataset is opened when it is closed, moved to its
// first record (which posts a pending edit) and left open at its end.
// `today` is the date text of the comment line. Errors of the dataset (a
// table that cannot be opened, "List index out of bounds (%d)" when N exceeds
// the fields) pass through; `lines` then keeps what was appended so far.
// `fieldCodePage`, asked once the dataset is open, names the code page of its
// text (empty: Windows-1252).
void BuildCatalogPage(const CatalogPageSettings& settings, const std::string& today,
                      dataset::TDataSet& products, LineList& lines,
                      const std::function<int()>& fieldCodePage = nullptr);

}  // namespace wareloom
