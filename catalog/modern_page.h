// The modern catalog page's core: the settings' texts and the product
// dataset in, the lines of an HTML5 page out, as they are made. One file
// that asks for nothing from elsewhere (style sheet and script inline, no
// font or picture), in UTF-8, every text escaped: a data table that becomes
// one card per product on a phone, a search field and sortable headings
// from its script (without it every row shows and the field stays hidden),
// the company's address with tel: and mailto: links, and a JSON-LD block
// with the shop and its products for search engines. No Qt.
#pragma once

#include <functional>
#include <string>

#include "catalog/catalog_page.h"
#include "catalog/line_list.h"

namespace dataset {
class TDataSet;
}

namespace wareloom {

// How many products the JSON-LD block lists, the first in the table's
// order; its numberOfItems counts them all. Listing every product of a
// large table would make the page several times the size of its table.
inline constexpr int kStructuredDataProducts = 1000;

// Appends the modern page to `lines`. `settings` holds its texts in
// UTF-8 (ReadCatalogSettings for the modern style), `language` the page's
// language tag. The dataset is used as BuildCatalogPage uses it: opened when
// closed, moved to its first record, every record the dataset shows read
// once (the first N fields), left open at its end, and its errors pass
// through ("List index out of bounds (%d)" when N exceeds the fields), as do
// those of `lines`, which then has what was appended so far. A colour setting that is not one
// of the sixteen colour names is left out of the style sheet.
void BuildModernPage(const CatalogPageSettings& settings, const std::string& language,
                     dataset::TDataSet& products, PageLines& lines,
                     const std::function<ProductTextPages()>& textPages = nullptr);

}  // namespace wareloom
