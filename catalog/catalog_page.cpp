#include "catalog/catalog_page.h"

#include <algorithm>
#include <cstring>

#include "catalog/page_text.h"
#include "dataset/dataset.h"

namespace wareloom {

int ClampColumns(int columns) { return std::clamp(columns, 0, 5); }

bool TextAsGiven(const ProductTextPages& pages) {
  auto asGiven = [](int page) { return page == 0 || page == platform::kCodePage1252; };
  return asGiven(pages.stored) && asGiven(pages.text);
}

CellText ReadCellText(dataset::TField& field, const ProductTextPages& pages, std::string& room) {
  if (field.DataType() != dataset::TFieldType::ftString) {
    room = field.AsString();
    return {room, pages.text};
  }
  // GetData fills the whole data block: room that is there already is not
  // cleared first.
  const size_t size = static_cast<size_t>(field.DataSize());
  if (room.size() < size) room.resize(size);
  if (!field.GetData(room.data())) return {std::string_view(), pages.stored};
  const size_t length = strnlen(room.data(), static_cast<size_t>(field.Size()));
  return {std::string_view(room.data(), length), pages.stored};
}

void BuildCatalogPage(const CatalogPageSettings& s, const std::string& today,
                      dataset::TDataSet& products, PageLines& lines,
                      const std::function<ProductTextPages()>& textPages) {
  const int n = ClampColumns(s.columns);
  lines.Add("<!-- Built with Wareloom from Brondwick");
  lines.AddJoined({"for ", s.name});
  lines.AddJoined({"Last Update ... ", today, "  -->"});
  lines.Add("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">");
  lines.Add(" ");
  lines.Add("<HTML>");
  lines.Add("<HEAD>");
  lines.AddJoined({"       <TITLE>", s.pageTitle, "</TITLE>"});
  lines.Add("</HEAD>");
  lines.Add(" ");
  lines.AddJoined({"<BODY BGCOLOR=\"", s.pageColor, "\" TEXT=\"", s.pageFontColor, "\" >"});
  lines.AddJoined({"<H2 align=center>", s.pageHeading, "</H2>"});
  lines.Add("<HR align=\"center\" width=\"80%\">");
  lines.Add(" ");
  lines.Add(WithCrLfLineEnds(s.pageParagraph));
  lines.Add(" ");
  lines.Add("<P><CENTER>");
  lines.Add("<TABLE cellpadding=\"5\" border=\"3\" width=\"90%\">");
  lines.Add("<TR>");
  for (int i = 0; i < n; ++i) {
    lines.AddJoined({"<TD align=\"center\" bgcolor=\"", s.tableHeadingBkColor, "\"><font color=\"",
                     s.tableHeadingFontColor, "\"><B>", s.headings[static_cast<size_t>(i)],
                     "</B></font></TD>"});
  }
  lines.Add("</TR>");

  const std::string cellStart =
      "<TD bgcolor=\"" + s.tableCellBkColor + "\"><font color=\"" + s.tableCellFontColor + "\">";
  if (!products.Active()) products.Open();
  const ProductTextPages pages = textPages ? textPages() : ProductTextPages{};
  const bool asGiven = TextAsGiven(pages);
  std::string cell, block;
  products.First();
  // Each row is put together in a block of its own and appended whole.
  LineBlock row;
  try {
    while (!products.Eof()) {
      row.Add("<TR>");
      for (int i = 0; i < n; ++i) {
        dataset::TField& field = products.Fields()[i];
        if (asGiven) {
          row.AddJoined({cellStart, field.AsString(), "</font></TD>"});
        } else {
          const CellText text = ReadCellText(field, pages, block);
          row.AddJoined({cellStart, FieldTextForPage(text.bytes, text.page, cell), "</font></TD>"});
        }
      }
      row.Add("</TR>");
      lines.Add(row);
      row.Clear();
      products.Next();
    }
  } catch (...) {
    // The lines of a row cut short by an error count as appended.
    lines.Add(row);
    throw;
  }

  lines.Add("</TABLE>");
  lines.Add("<P>");
  lines.Add("<CENTER>");
  lines.Add("<TABLE cellpadding=\"10\" width=\"50%\" border=\"3\">");
  lines.AddJoined({"<TD bgcolor=\"", s.tableHeadingBkColor, "\" align=\"center\">"});
  lines.AddJoined({"<FONT color=\"", s.tableHeadingFontColor, "\">"});
  lines.AddJoined({"<B>", s.name, "</B><BR>"});
  lines.AddJoined({s.address, "<BR>"});
  lines.AddJoined({s.city, ", ", s.prov, ",   ", s.pcode, "<BR>"});
  lines.AddJoined({"Telephone: ", s.tel, "<BR>"});
  lines.AddJoined({"<A HREF=\"mailto:", s.email, "\">", s.email, "</A>"});
  lines.Add("</FONT></TD></TABLE>");
  lines.Add("</CENTER><P>");
  lines.Add("<HR align=\"center\" width=\"80%\">");
  lines.AddJoined({"<CENTER><FONT SIZE=\"-2\">Prepared with <a href=\"", kHomePageAddress,
                   "\" target=\"_blank\">Wareloom from Brondwick</A></FONT></CENTER>"});
  lines.Add("</BODY>");
  lines.Add("</HTML>");
}

}  // namespace wareloom
