#include "catalog/catalog_page.h"

#include <algorithm>

#include "dataset/dataset.h"
#include "platform/code_pages.h"

namespace wareloom {

int ClampColumns(int columns) { return std::clamp(columns, 0, 5); }

namespace {

void AppendForPage(std::string& out, char32_t c) {
  int b = platform::UnicodeToCp1252(c);
  if (b >= 0) {
    out.push_back(static_cast<char>(b));
  } else {
    out += "&#" + std::to_string(static_cast<uint32_t>(c)) + ";";
  }
}

// The next character of UTF-8 `text` at `i`; a byte that starts no valid
// sequence stands for U+FFFD.
char32_t NextUtf8(const std::string& text, size_t& i) {
  const auto byte = [&](size_t at) { return static_cast<uint8_t>(text[at]); };
  uint8_t lead = byte(i);
  int length = lead < 0x80           ? 1
               : (lead >> 5) == 0x6  ? 2
               : (lead >> 4) == 0xE  ? 3
               : (lead >> 3) == 0x1E ? 4
                                     : 0;
  if (length == 0 || i + static_cast<size_t>(length) > text.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    uint8_t next = byte(i + static_cast<size_t>(k));
    if ((next & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (next & 0x3F);
  }
  i += static_cast<size_t>(length);
  return c;
}

}  // namespace

std::string FieldTextForPage(const std::string& text, int page) {
  if (page == 0 || page == platform::kCodePage1252) return text;
  std::string out;
  out.reserve(text.size());
  if (page == platform::kCodePageUtf8) {
    for (size_t i = 0; i < text.size();) AppendForPage(out, NextUtf8(text, i));
  } else {
    for (char b : text) AppendForPage(out, platform::CodePageChar(page, static_cast<uint8_t>(b)));
  }
  return out;
}

void BuildCatalogPage(const CatalogPageSettings& s, const std::string& today,
                      dataset::TDataSet& products, LineList& lines,
                      const std::function<int()>& fieldCodePage) {
  const int n = ClampColumns(s.columns);
  lines.Clear();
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
  lines.Add(s.pageParagraph);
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
  const int page = fieldCodePage ? fieldCodePage() : platform::kCodePage1252;
  const bool asStored = page == 0 || page == platform::kCodePage1252;
  products.First();
  // Each row is put together in a block of its own and appended whole.
  LineBlock row;
  bool reserved = false;
  try {
    while (!products.Eof()) {
      row.Add("<TR>");
      for (int i = 0; i < n; ++i) {
        if (asStored) {
          row.AddJoined({cellStart, products.Fields()[i].AsString(), "</font></TD>"});
        } else {
          row.AddJoined(
              {cellStart, FieldTextForPage(products.Fields()[i].AsString(), page), "</font></TD>"});
        }
      }
      row.Add("</TR>");
      lines.Add(row);
      const size_t rowBytes = row.Size(), rowLines = row.Count();
      row.Clear();
      if (!reserved) {
        // Room for every row, measured on the first one, so that a large
        // table does not copy the page over and over as it grows.
        reserved = true;
        int32_t count = products.RecordCount();
        if (count > 1) {
          size_t rows = static_cast<size_t>(count);
          lines.Reserve(rowBytes * rows * 5 / 4 + 2048, (rows - 1) * rowLines + 20);
        }
      }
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
