// The catalog page builder's core: the settings' texts and the product
// dataset in, the lines of catalog.htm out, as they are made. No Qt: every
// text is 8-bit, in the window code page (Windows-1252), exactly as it goes
// into the file; nothing is trimmed or escaped, so a setting may carry
// markup of its own.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "catalog/line_list.h"
#include "platform/code_pages.h"

namespace dataset {
class TDataSet;
class TField;
}  // namespace dataset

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

// The code pages of the product text (catalog/page_text.h says how each
// becomes page text). Windows-1252 for both keeps every text as given.
struct ProductTextPages {
  // Character fields are read as the table stores them (the field's data
  // block, which the dataset's translation to the window page has not
  // touched), in this page: a character that the window page lacks (a Greek
  // letter or a box line of code page 437) still reaches the page.
  int stored = platform::kCodePage1252;
  // The text the dataset gives for every other field (numbers, dates, memos).
  int text = platform::kCodePage1252;
};

// Whether both pages keep every text as given (Windows-1252 or unknown).
bool TextAsGiven(const ProductTextPages& pages);

// The text of `field` in the current record and the code page it is in: a
// character field's stored bytes up to their end (pages.stored), any other
// field's text (pages.text). The bytes live in `room`.
struct CellText {
  std::string_view bytes;
  int page;
};
CellText ReadCellText(dataset::TField& field, const ProductTextPages& pages, std::string& room);

// Appends the page to `lines`: the head, one row of N cells for every record
// the dataset shows (the first N fields in table order, as text), then the
// tail. The dataset is opened when it is closed, moved to its first record
// (which posts a pending edit) and left open at its end. `today` is the date
// text of the comment line. Errors of the dataset (a table that cannot be
// opened, "List index out of bounds (%d)" when N exceeds the fields) and of
// `lines` pass through; `lines` then has what was appended so far.
// `textPages`, asked once the dataset is open, names the code pages of its
// text (empty: Windows-1252). The paragraph's line breaks go out as CR LF.
void BuildCatalogPage(const CatalogPageSettings& settings, const std::string& today,
                      dataset::TDataSet& products, PageLines& lines,
                      const std::function<ProductTextPages()>& textPages = nullptr);

}  // namespace wareloom
