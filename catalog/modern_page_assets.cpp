/*
 * Supplies the text that the modern page puts inline: three pieces of style sheet and one script.
 * The style pieces depend on their order, as several later rules replace earlier ones of equal
 * weight, and the second piece leaves a block open that has to be closed before the third. Style
 * and script meet in names: both use the ids "products" and "count", the script sets the class
 * "live" and the attributes aria-sort and hidden, and the rules here react to them. A name changed
 * in one piece, or in the page's markup, has to change in the others too.
 */
#include "catalog/modern_page_assets.h"

namespace wareloom {

// The rule for [hidden] needs its !important: .find sets display:flex, which would otherwise beat
// the browser's own rule for the hidden attribute and show the search field before the script is
// ready. The same rule keeps filtered rows hidden when the card rules give rows display:block.
// Each arrow's content is declared twice, plain first and then with an empty alternative text
// after the slash; a browser that doesn't know the second form drops it and keeps the first. The
// backslashes are doubled for C++, so "\\2195" reaches the page as the CSS escape \2195.
const std::string_view kModernPageStyle =
    "*,::before,::after{box-sizing:border-box}\n"
    "html{-webkit-text-size-adjust:100%;text-size-adjust:100%}\n"
    "body{margin:0 auto;max-width:72rem;padding:0 1rem 1rem;color:#000;background:#fff;"
    "font:1rem/1.5 system-ui,-apple-system,\"Segoe UI\",Roboto,\"Helvetica Neue\",Arial,"
    "sans-serif;overflow-wrap:anywhere}\n"
    "h1{font-size:1.75rem;line-height:1.25;text-align:center;margin:1rem 0}\n"
    "main>p{margin:0 0 1rem}\n"
    "a{color:inherit}\n"
    "a:focus-visible,button:focus-visible,input:focus-visible{outline:3px solid;"
    "outline-offset:2px}\n"
    "[hidden]{display:none!important}\n"
    ".vh{position:absolute;width:1px;height:1px;margin:-1px;padding:0;border:0;"
    "overflow:hidden;clip:rect(0 0 0 0);white-space:nowrap}\n"
    ".find{display:flex;flex-wrap:wrap;align-items:center;gap:.5rem 1rem;margin:0 0 1rem}\n"
    ".find input{flex:1 1 12rem;min-width:0;max-width:24rem;min-height:2.25rem;"
    "padding:.25rem .5rem;font:inherit;color:#000;background:#fff;border:1px solid #595959;"
    "border-radius:.25rem}\n"
    "#count{margin:0}\n"
    "#products{width:100%;border-collapse:collapse}\n"
    "#products th,#products td{padding:.5rem;border:1px solid #767676;text-align:left;"
    "vertical-align:top}\n"
    "#products tbody th{font-weight:normal}\n"
    "#products th button{min-height:1.5rem;margin:0;padding:0;font:inherit;font-weight:bold;"
    "color:inherit;background:none;border:0;text-align:inherit;cursor:pointer}\n"
    "#products th button::after{content:\" \\2195\";content:\" \\2195\"/\"\"}\n"
    "#products th[aria-sort=ascending] button::after{content:\" \\25b2\";"
    "content:\" \\25b2\"/\"\"}\n"
    "#products th[aria-sort=descending] button::after{content:\" \\25bc\";"
    "content:\" \\25bc\"/\"\"}\n"
    "address{max-width:30rem;margin:1.5rem auto 0;padding:1rem;font-style:normal;"
    "text-align:center;border:1px solid #767676}\n"
    ".made{margin:1rem 0 0;font-size:.875rem;text-align:center}\n";

// Giving the table's parts display:block switches the table layout off, so that each row stands as
// a card. The heading row is hidden until the script adds "live"; the rule with that class
// outweighs the one before it and brings the headings back as a wrapping row of sort buttons.
// Within a card each cell is a grid of label and value: 300 pixels left after the gap give 120 to
// the label and 180 to the value, and minmax(0,...) lets long texts shrink. The ::before labels
// don't appear until a rule gives them content. "screen" keeps narrow paper on the table layout.
const std::string_view kModernPageCardsStart =
    "@media screen and (max-width:37.5em){\n"
    "#products,#products tbody,#products tr,#products th,#products td{display:block}\n"
    "#products thead{display:none}\n"
    "#products.live thead{display:block}\n"
    "#products thead tr{display:flex;flex-wrap:wrap;gap:.5rem;margin:0 0 .75rem}\n"
    "#products thead th{display:block;padding:.25rem .5rem}\n"
    "#products tbody tr{margin:0 0 .75rem;border:1px solid #767676}\n"
    "#products tbody th,#products tbody td{display:grid;grid-template-columns:minmax(0,2fr) "
    "minmax(0,3fr);gap:.75rem;border:0;border-top:1px solid #767676}\n"
    "#products tbody tr>:first-child{border-top:0}\n"
    "#products tbody tr>::before{font-weight:bold}\n";

// A complete block, closed here, unlike the one before it. Browsers usually leave backgrounds out
// when they print, so a light text colour chosen for a dark page would be lost on white paper if
// body were not set to black here. Dropping max-width and padding gives the table the sheet's full
// width, and break-inside:avoid asks the browser to move a row to the next sheet rather than cut
// it in two.
const std::string_view kModernPagePrintStyle =
    "@media print{\n"
    "body{max-width:none;padding:0;color:#000;background:#fff}\n"
    ".find{display:none!important}\n"
    "#products th,#products td,address{color:#000;background:#fff;border-color:#000}\n"
    "#products thead{display:table-header-group}\n"
    "#products tr{break-inside:avoid}\n"
    "#products th button::after{content:none}\n"
    "}\n";

const std::string_view kModernPageScript = R"js(
(function () {
  "use strict";
  var table = document.getElementById("products");
  var body = table && table.tBodies[0];
  var find = document.getElementById("find");
  var count = document.getElementById("count");
  if (!body || !find || !count || !"".normalize) return;
  var rows = Array.prototype.slice.call(body.rows);
  var total = rows.length;
  var heads = Array.prototype.slice.call(table.tHead.rows[0].cells);
  var letters = {"\u00df": "ss", "\u00e6": "ae", "\u0153": "oe", "\u00f8": "o",
                 "\u0142": "l", "\u0111": "d", "\u00f0": "d", "\u00fe": "th", "\u0131": "i"};

  // Texts without case and accents, "Cr\u00e8me" and "CREME" alike; many at
  // once, joined, as one string costs far less to fold than each alone.
  function foldAll(texts) {
    return texts.join("\u0001").toLowerCase().normalize("NFD").replace(/[\u0300-\u036f]/g, "")
        .replace(/[\u00df\u00e6\u0153\u00f8\u0142\u0111\u00f0\u00fe\u0131]/g,
                 function (c) { return letters[c]; }).split("\u0001");
  }

  // The cells' texts of each row in the page's order (walking a row's
  // children costs less than its cells list) and the rows' folded texts for
  // the search: read a thousand rows at a time while the browser is idle
  // after the page is shown, and the rest at once when they are needed.
  var cells = [], folded = [];
  function readRows(end) {
    var start = cells.length;
    for (var i = start; i < end && i < total; i++) {
      var texts = [];
      for (var cell = rows[i].firstChild; cell; cell = cell.nextSibling) {
        if (cell.nodeType === 1) texts.push(cell.textContent.trim());
      }
      cells.push(texts);
    }
    foldAll(cells.slice(start).map(function (texts) { return texts.join("\n"); }))
        .forEach(function (text) { folded.push(text); });
  }
  function read() { readRows(total); }
  var idle = window.requestIdleCallback || function (then) { return setTimeout(then, 50); };
  idle(function readSome() {
    readRows(cells.length + 1000);
    if (cells.length < total) idle(readSome);
  });

  // The number a cell shows, or NaN: one run of digits with its marks and an
  // optional sign, with at most a currency before it and a unit after it
  // ("9,50", "$ 1,299.00", "16 oz"; not "Pine bench 4", which sorts as
  // text). The last mark is the decimal point, except a lone mark before
  // exactly three digits, which groups thousands ("1,000", "1.000").
  function number(text) {
    var runs = text.match(/[-+]?\d[\d.,'\u00a0\u202f ]*/g);
    if (!runs || runs.length !== 1) return NaN;
    var at = text.indexOf(runs[0]);
    if (at > 3 || text.length - at - runs[0].length > 6) return NaN;
    var s = runs[0].replace(/['\u00a0\u202f ]/g, "").replace(/[.,]+$/, "");
    var last = Math.max(s.lastIndexOf("."), s.lastIndexOf(","));
    if (last >= 0) {
      var mark = s.charAt(last);
      var lone = s.indexOf(mark) === last;
      var both = s.indexOf(".") >= 0 && s.indexOf(",") >= 0;
      var point = lone && (both || s.length - last - 1 !== 3 || /^[-+]?0[.,]/.test(s));
      var whole = s.slice(0, point ? last : s.length).replace(/[.,]/g, "");
      s = point ? whole + "." + s.slice(last + 1) : whole;
    }
    return parseFloat(s);
  }

  // Sort keys of a column, made when it is first sorted, by place in the
  // page: numbers when every cell that is not empty shows one (an empty
  // cell first), otherwise the folded texts with every run of digits padded
  // so that "Item 9" comes before "Item 10".
  var keys = [];
  function keysOf(column) {
    if (keys[column]) return keys[column];
    read();
    var texts = cells.map(function (texts) { return texts[column] || ""; });
    var numbers = texts.map(function (text) { return text ? number(text) : -Infinity; });
    var numeric = texts.some(Boolean) && !numbers.some(isNaN);
    keys[column] = numeric ? numbers : foldAll(texts).map(function (text) {
      return text.replace(/\d+/g, function (d) { return ("00000000000000" + d).slice(-15); });
    });
    return keys[column];
  }

  function showCount(shown) {
    count.textContent = shown + " of " + total + (total === 1 ? " product" : " products");
  }

  // Shows the rows that hold every word typed, each anywhere in the row.
  function filter() {
    read();
    var words = foldAll([find.value])[0].split(/\s+/).filter(Boolean);
    var shown = 0;
    for (var i = 0; i < total; i++) {
      var text = folded[i], match = true;
      for (var w = 0; w < words.length && match; w++) match = text.indexOf(words[w]) >= 0;
      if (rows[i].hidden === match) rows[i].hidden = !match;
      if (match) shown++;
    }
    showCount(shown);
  }

  // Sorts by a column, ascending first, then the other way at each press;
  // rows with equal keys keep their order in the page.
  var order = rows.map(function (row, place) { return place; });
  function sortBy(column) {
    var head = heads[column];
    var direction = head.getAttribute("aria-sort") === "ascending" ? -1 : 1;
    var key = keysOf(column);
    order.sort(function (a, b) {
      return (key[a] < key[b] ? -direction : key[a] > key[b] ? direction : 0) || a - b;
    });
    // Moved while out of the page, the rows are laid out once.
    var parent = body.parentNode, next = body.nextSibling;
    parent.removeChild(body);
    for (var i = 0; i < total; i++) body.appendChild(rows[order[i]]);
    parent.insertBefore(body, next);
    heads.forEach(function (other) { other.removeAttribute("aria-sort"); });
    head.setAttribute("aria-sort", direction > 0 ? "ascending" : "descending");
  }

  heads.forEach(function (head, column) {
    if (!head.textContent.trim()) return;
    var button = document.createElement("button");
    button.type = "button";
    while (head.firstChild) button.appendChild(head.firstChild);
    head.appendChild(button);
    button.addEventListener("click", function () { sortBy(column); });
  });
  table.classList.add("live");
  find.addEventListener("input", filter);
  find.parentNode.hidden = false;
  showCount(total);
})();
)js";

}  // namespace wareloom
