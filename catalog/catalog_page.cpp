#include "catalog/catalog_page.h"

#include <algorithm>

#include "dataset/dataset.h"

namespace wareloom {

int ClampColumns(int columns) { return std::clamp(columns, 0, 5); }

void BuildCatalogPage(const CatalogPageSettings& s, const std::string& today,
                      dataset::TDataSet& products, LineList& lines) {
  const int n = ClampColumns(s.columns);
  lines.Clear();
  lines.Add("<!-- Built with Wareloom from Brondwick");
  lines.Add("for " + s.name);
  lines.Add("Last Update ... " + today + "  -->");
  lines.Add("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">");
  lines.Add(" ");
  lines.Add("<HTML>");
  lines.Add("<HEAD>");
  lines.Add("       <TITLE>" + s.pageTitle + "</TITLE>");
  lines.Add("</HEAD>");
  lines.Add(" ");
  lines.Add("<BODY BGCOLOR=\"" + s.pageColor + "\" TEXT=\"" + s.pageFontColor + "\" >");
  lines.Add("<H2 align=center>" + s.pageHeading + "</H2>");
  lines.Add("<HR align=\"center\" width=\"80%\">");
  lines.Add(" ");
  lines.Add(s.pageParagraph);
  lines.Add(" ");
  lines.Add("<P><CENTER>");
  lines.Add("<TABLE cellpadding=\"5\" border=\"3\" width=\"90%\">");
  lines.Add("<TR>");
  for (int i = 0; i < n; ++i) {
    lines.Add("<TD align=\"center\" bgcolor=\"" + s.tableHeadingBkColor + "\"><font color=\"" +
              s.tableHeadingFontColor + "\"><B>" + s.headings[static_cast<size_t>(i)] +
              "</B></font></TD>");
  }
  lines.Add("</TR>");

  const std::string cellStart =
      "<TD bgcolor=\"" + s.tableCellBkColor + "\"><font color=\"" + s.tableCellFontColor + "\">";
  if (!products.Active()) products.Open();
  products.First();
  while (!products.Eof()) {
    lines.Add("<TR>");
    for (int i = 0; i < n; ++i)
      lines.Add(cellStart + products.Fields()[i].AsString() + "</font></TD>");
    lines.Add("</TR>");
    products.Next();
  }

  lines.Add("</TABLE>");
  lines.Add("<P>");
  lines.Add("<CENTER>");
  lines.Add("<TABLE cellpadding=\"10\" width=\"50%\" border=\"3\">");
  lines.Add("<TD bgcolor=\"" + s.tableHeadingBkColor + "\" align=\"center\">");
  lines.Add("<FONT color=\"" + s.tableHeadingFontColor + "\">");
  lines.Add("<B>" + s.name + "</B><BR>");
  lines.Add(s.address + "<BR>");
  lines.Add(s.city + ", " + s.prov + ",   " + s.pcode + "<BR>");
  lines.Add("Telephone: " + s.tel + "<BR>");
  lines.Add("<A HREF=\"mailto:" + s.email + "\">" + s.email + "</A>");
  lines.Add("</FONT></TD></TABLE>");
  lines.Add("</CENTER><P>");
  lines.Add("<HR align=\"center\" width=\"80%\">");
  lines.Add(std::string("<CENTER><FONT SIZE=\"-2\">Prepared with <a href=\"") + kHomePageAddress +
            "\" target=\"_blank\">Wareloom from Brondwick</A></FONT></CENTER>");
  lines.Add("</BODY>");
  lines.Add("</HTML>");
}

}  // namespace wareloom
