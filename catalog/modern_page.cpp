#include "catalog/modern_page.h"

#include <sodium.h>

#include <array>
#include <optional>
#include <vector>

#include "catalog/modern_page_assets.h"
#include "catalog/modern_text.h"
#include "dataset/dataset.h"
#include "settings/color_names.h"
#include "settings/colour_contrast.h"

namespace wareloom {
namespace {

// The script's SHA-256 in base64, for the content security policy that lets
// this one script run and nothing load from anywhere.
const std::string& ScriptHash() {
  static const std::string hash = [] {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(kModernPageScript.data()),
                       kModernPageScript.size());
    char text[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string(text);
  }();
  return hash;
}

// A colour setting as a CSS colour name, or nothing for text that names no
// colour (which must not reach the style sheet).
std::optional<std::string> CssColour(const std::string& setting) {
  const std::optional<uint32_t> rgb = NamedColour(setting);
  if (!rgb) return std::nullopt;
  std::string name = ColorName(*rgb);
  for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return name;
}

void AddColourRule(PageLines& lines, std::string_view selector, const std::string& colour,
                   const std::string& background) {
  const std::optional<std::string> fg = CssColour(colour), bg = CssColour(background);
  if (!fg && !bg) return;
  std::string rule(selector);
  rule += '{';
  if (fg) rule += "color:" + *fg;
  if (fg && bg) rule += ';';
  if (bg) rule += "background:" + *bg;
  rule += '}';
  lines.Add(rule);
}

// Appends each line of `text` (lines that end in LF, as the assets have).
void AddLines(PageLines& lines, std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.Add(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::string FirstNonEmpty(std::initializer_list<const std::string*> texts, const char* otherwise) {
  for (const std::string* text : texts)
    if (!text->empty()) return *text;
  return otherwise;
}

// The name of column `i` (from 0): its heading, "Column 2" when it has none.
std::string ColumnName(const CatalogPageSettings& s, size_t i) {
  return s.headings[i].empty() ? "Column " + std::to_string(i + 1) : s.headings[i];
}

// The paragraph as HTML: escaped, each line break a <br>.
std::string ParagraphHtml(const std::string& paragraph) {
  std::string out;
  for (size_t i = 0; i < paragraph.size(); ++i) {
    const char c = paragraph[i];
    if (c == '\r' || c == '\n') {
      out += "<br>\r\n";
      if (c == '\r' && i + 1 < paragraph.size() && paragraph[i + 1] == '\n') ++i;
    } else {
      const size_t end = paragraph.find_first_of("\r\n", i);
      AppendHtml(out, std::string_view(paragraph).substr(
                          i, end == std::string::npos ? std::string::npos : end - i));
      if (end == std::string::npos) break;
      i = end - 1;
    }
  }
  return out;
}

// The company block's lines, each but the last ending in <br>.
std::vector<std::string> AddressLines(const CatalogPageSettings& s) {
  std::vector<std::string> lines;
  if (!s.name.empty()) lines.push_back("<strong>" + Html(s.name) + "</strong>");
  if (!s.address.empty()) lines.push_back(Html(s.address));
  std::string place = s.city;
  if (!s.prov.empty()) place += (place.empty() ? "" : ", ") + s.prov;
  if (!s.pcode.empty()) place += (place.empty() ? "" : " ") + s.pcode;
  if (!place.empty()) lines.push_back(Html(place));
  if (!s.tel.empty()) {
    const std::string href = TelHref(s.tel);
    lines.push_back("Telephone: " + (href.empty()
                                         ? Html(s.tel)
                                         : "<a href=\"" + href + "\">" + Html(s.tel) + "</a>"));
  }
  if (!s.email.empty()) {
    const std::string href = MailtoHref(s.email);
    lines.push_back(href.empty() ? Html(s.email)
                                 : "<a href=\"" + href + "\">" + Html(s.email) + "</a>");
  }
  for (size_t i = 0; i + 1 < lines.size(); ++i) lines[i] += "<br>";
  return lines;
}

// Appends `"key":"text"` (with a comma before it) when the text is not empty.
void AddJsonText(std::string& out, const char* key, const std::string& text) {
  if (text.empty()) return;
  out += ",\"";
  out += key;
  out += "\":";
  AppendJsonString(out, text);
}

// The shop for search engines, or nothing when no company text is set.
std::string StoreJson(const CatalogPageSettings& s) {
  std::string out = "{\"@type\":\"Store\"";
  AddJsonText(out, "name", s.name);
  if (!s.address.empty() || !s.city.empty() || !s.prov.empty() || !s.pcode.empty()) {
    out += ",\"address\":{\"@type\":\"PostalAddress\"";
    AddJsonText(out, "streetAddress", s.address);
    AddJsonText(out, "addressLocality", s.city);
    AddJsonText(out, "addressRegion", s.prov);
    AddJsonText(out, "postalCode", s.pcode);
    out += '}';
  }
  AddJsonText(out, "telephone", s.tel);
  AddJsonText(out, "email", s.email);
  out += '}';
  return out == "{\"@type\":\"Store\"}" ? std::string() : out;
}

}  // namespace

void BuildModernPage(const CatalogPageSettings& s, const std::string& language,
                     dataset::TDataSet& products, PageLines& lines,
                     const std::function<ProductTextPages()>& textPages) {
  const int n = ClampColumns(s.columns);
  const size_t columns = static_cast<size_t>(n);
  const std::string title = FirstNonEmpty({&s.pageTitle, &s.pageHeading, &s.name}, "Catalog");
  const std::string caption = FirstNonEmpty({&s.pageHeading, &title}, "");
  std::string about = s.pageParagraph;
  if (about.empty()) {
    for (const std::string* text : {&s.pageHeading, &s.name, &s.city})
      if (!text->empty()) about += (about.empty() ? "" : ", ") + *text;
  }
  const std::string description = Html(DescriptionText(about));

  lines.Add("<!DOCTYPE html>");
  lines.AddJoined({"<html lang=\"", Html(IsLanguageTag(language) ? language : "en"), "\">"});
  lines.Add("<head>");
  lines.Add("<meta charset=\"utf-8\">");
  lines.Add("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
  lines.AddJoined(
      {"<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
       "style-src 'unsafe-inline'; img-src data:; script-src 'sha256-",
       ScriptHash(), "'; base-uri 'none'; form-action 'none'\">"});
  // An empty icon of its own, so that a browser does not ask the server
  // for /favicon.ico.
  lines.Add("<link rel=\"icon\" href=\"data:,\">");
  lines.AddJoined({"<title>", Html(title), "</title>"});
  if (!description.empty())
    lines.AddJoined({"<meta name=\"description\" content=\"", description, "\">"});
  lines.Add("<meta name=\"generator\" content=\"Wareloom from Brondwick\">");
  lines.Add("<meta property=\"og:type\" content=\"website\">");
  lines.AddJoined({"<meta property=\"og:title\" content=\"", Html(title), "\">"});
  if (!description.empty())
    lines.AddJoined({"<meta property=\"og:description\" content=\"", description, "\">"});
  lines.Add("<style>");
  AddLines(lines, kModernPageStyle);
  AddColourRule(lines, "body", s.pageFontColor, s.pageColor);
  AddColourRule(lines, "#products thead th,address", s.tableHeadingFontColor,
                s.tableHeadingBkColor);
  AddColourRule(lines, "#products tbody th,#products tbody td", s.tableCellFontColor,
                s.tableCellBkColor);
  if (n > 0) {
    // On a phone each value carries its heading, put here once per column
    // rather than on every cell.
    AddLines(lines, kModernPageCardsStart);
    std::string label;
    for (size_t i = 0; i < columns; ++i) {
      label = "#products tbody tr>:nth-child(" + std::to_string(i + 1) + ")::before{content:";
      AppendCssString(label, s.headings[i]);
      lines.Add(label + "}");
    }
    lines.Add("}");
  }
  AddLines(lines, kModernPagePrintStyle);
  lines.Add("</style>");
  lines.Add("</head>");
  lines.Add("<body>");
  const std::string paragraph = ParagraphHtml(s.pageParagraph);
  const bool main = !s.pageHeading.empty() || !paragraph.empty() || n > 0;
  if (main) lines.Add("<main>");
  if (!s.pageHeading.empty()) lines.AddJoined({"<h1>", Html(s.pageHeading), "</h1>"});
  if (!paragraph.empty()) lines.AddJoined({"<p>", paragraph, "</p>"});
  if (n > 0) {
    lines.Add("<div class=\"find\" hidden>");
    lines.Add("<label for=\"find\">Search products</label>");
    lines.Add("<input id=\"find\" type=\"search\" autocomplete=\"off\">");
    lines.Add("<p id=\"count\" role=\"status\" aria-live=\"polite\"></p>");
    lines.Add("</div>");
    lines.Add("<table id=\"products\">");
    if (!caption.empty()) lines.AddJoined({"<caption class=\"vh\">", Html(caption), "</caption>"});
    lines.Add("<thead>");
    std::string headingRow = "<tr>";
    for (size_t i = 0; i < columns; ++i) {
      // A column without a heading is still named for a screen reader; it
      // gets no sort button.
      headingRow += s.headings[i].empty()
                        ? "<th scope=\"col\" class=\"blank\"><span class=\"vh\">" +
                              ColumnName(s, i) + "</span></th>"
                        : "<th scope=\"col\">" + Html(s.headings[i]) + "</th>";
    }
    lines.Add(headingRow + "</tr>");
    lines.Add("</thead>");
  }

  if (!products.Active()) products.Open();
  const ProductTextPages pages = textPages ? textPages() : ProductTextPages{};
  const bool asGiven = TextAsGiven(pages);
  std::array<std::string, 5> rooms;
  std::array<CellText, 5> cells{};
  std::string row;
  LineBlock items;
  std::string item, pendingItem;
  int32_t count = 0;
  products.First();
  while (!products.Eof()) {
    for (size_t i = 0; i < columns; ++i) {
      dataset::TField& field = products.Fields()[static_cast<int>(i)];
      if (asGiven) {
        rooms[i] = field.AsString();
        cells[i] = {rooms[i], platform::kCodePage1252};
      } else {
        cells[i] = ReadCellText(field, pages, rooms[i]);
      }
    }
    ++count;
    if (n > 0) {
      if (count == 1) lines.Add("<tbody>");
      row.assign("<tr>");
      for (size_t i = 0; i < columns; ++i) {
        row += i == 0 ? "<th>" : "<td>";
        AppendHtml(row, cells[i].bytes, cells[i].page);
      }
      lines.Add(row);
      if (count <= kStructuredDataProducts) {
        item.assign("{\"@type\":\"ListItem\",\"position\":");
        item += std::to_string(count);
        item += ",\"item\":{\"@type\":\"Product\",\"name\":";
        AppendJsonString(item, cells[0].bytes, cells[0].page);
        bool properties = false;
        for (size_t i = 1; i < columns; ++i) {
          if (cells[i].bytes.empty()) continue;
          item += properties ? ",{" : ",\"additionalProperty\":[{";
          properties = true;
          item += "\"@type\":\"PropertyValue\",\"name\":";
          AppendJsonString(item, ColumnName(s, i));
          item += ",\"value\":";
          AppendJsonString(item, cells[i].bytes, cells[i].page);
          item += '}';
        }
        item += properties ? "]}}" : "}}";
        if (!pendingItem.empty()) items.AddJoined({pendingItem, ","});
        pendingItem.swap(item);
      }
    }
    products.Next();
  }
  if (!pendingItem.empty()) items.Add(pendingItem);

  if (n > 0) {
    if (count > 0) lines.Add("</tbody>");
    lines.Add("</table>");
  }
  if (main) lines.Add("</main>");
  lines.Add("<footer>");
  const std::vector<std::string> address = AddressLines(s);
  if (!address.empty()) {
    lines.Add("<address>");
    for (const std::string& line : address) lines.Add(line);
    lines.Add("</address>");
  }
  lines.AddJoined({"<p class=\"made\">Prepared with <a href=\"", kHomePageAddress,
                   "\">Wareloom from Brondwick</a></p>"});
  lines.Add("</footer>");

  // For search engines: the shop and its products.
  const std::string store = StoreJson(s);
  if (!store.empty() || n > 0) {
    lines.Add("<script type=\"application/ld+json\">");
    lines.Add("{\"@context\":\"https://schema.org\",\"@graph\":[");
    if (!store.empty()) lines.Add(n > 0 ? store + "," : store);
    if (n > 0) {
      std::string list = "{\"@type\":\"ItemList\"";
      AddJsonText(list, "name", caption);
      list += ",\"numberOfItems\":" + std::to_string(count) + ",\"itemListElement\":[";
      lines.Add(list);
      lines.Add(items);
      lines.Add("]}");
    }
    lines.Add("]}");
    lines.Add("</script>");
  }
  // The browser reads the script's CR LF as LF: its text is then the one
  // the policy's hash is of, which starts and ends with a line break.
  lines.Add("<script>");
  AddLines(lines, kModernPageScript.substr(1));
  lines.Add("</script>");
  lines.Add("</body>");
  lines.Add("</html>");
}

}  // namespace wareloom
