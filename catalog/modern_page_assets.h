// The fixed parts of the modern page: its style sheet (the colours and the
// column labels of the cards are added per page) and its script, both put
// inline so that the page asks for nothing from anywhere.
#pragma once

#include <string_view>

namespace wareloom {

// The style sheet's fixed rules: the layout, the table, the search field,
// the sort buttons and the screen-reader-only class "vh".
extern const std::string_view kModernPageStyle;

// The rules for a screen narrower than about 600 CSS pixels (37.5em),
// opened and left open: the page adds a label rule per column and closes
// the block.
extern const std::string_view kModernPageCardsStart;

// The print style sheet, placed after the page's colours so that it wins:
// black on white, no search field, the heading row on every page.
extern const std::string_view kModernPagePrintStyle;

// The script: shows the search field and the count, filters the rows as the
// user types (case and accents ignored, every word must match) and sorts by
// a column from its heading's button (numbers as numbers), with aria-sort.
// It starts and ends with a line break and has no line break but LF: its
// hash is that of the text a browser reads between the tags of the page,
// where each line ends in CR LF.
extern const std::string_view kModernPageScript;

}  // namespace wareloom
