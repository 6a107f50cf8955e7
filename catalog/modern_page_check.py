#!/usr/bin/python3
"""Checks modern catalog pages with tools of their own (never linked).

modern_page_check.py PAGE...

For each page: html5lib's strict parser finds no error; `tidy -e` reports
nothing; the content security policy lets exactly the inline script run (its
hash) and nothing load; no element, style or script asks for anything from
elsewhere; the JSON-LD parses as JSON, holds a Store with a PostalAddress and
an ItemList of ListItem / Product, no "<" stands in its text, and its products
are the table's first rows. Prints, as JSON, what a reader of the last page
sees; exits 1 with the reason when a check fails.
"""
import base64
import hashlib
import json
import re
import subprocess
import sys

import html5lib


def fail(page, reason):
    sys.exit(f"{page}: {reason}")


def text_of(element):
    return "".join(element.itertext())


def cell_text(cell):
    # A row's line ends after its last cell.
    return text_of(cell).rstrip("\n")


def allowed_in_html(c):
    o = ord(c)
    if o < 0x20:
        return c in "\t\n\f\r"
    if 0x7F <= o <= 0x9F or 0xD800 <= o <= 0xDFFF or 0xFDD0 <= o <= 0xFDEF:
        return False
    return (o & 0xFFFE) != 0xFFFE


def as_shown(text):
    """A text as the page's HTML shows it: U+FFFD for what HTML does not allow."""
    return "".join(c if allowed_in_html(c) else "\ufffd" for c in text)


def check(page):
    with open(page, "rb") as f:
        raw = f.read()
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
    try:
        document = parser.parse(raw, transport_encoding="utf-8")
    except Exception as error:  # html5lib.html5parser.ParseError
        fail(page, f"html5lib: {error}")
    if not raw.startswith(b"<!DOCTYPE html>"):
        fail(page, "no HTML5 doctype first")
    if b'<meta charset="utf-8">' not in raw[:1024]:
        fail(page, "no charset in the first 1024 bytes")

    tidy = subprocess.run(["tidy", "-e", "-q", page], capture_output=True, text=True)
    if tidy.returncode != 0 or tidy.stdout or tidy.stderr:
        fail(page, f"tidy ({tidy.returncode}): {tidy.stderr}{tidy.stdout}")

    # Nothing from elsewhere.
    for element in document.iter():
        if not isinstance(element.tag, str):
            continue
        if element.tag in ("link", "img", "iframe", "object", "embed", "video", "audio",
                           "source", "base"):
            fail(page, f"element {element.tag}")
        if element.get("src") is not None:
            fail(page, f"{element.tag} with src")
    styles = "".join(text_of(s) for s in document.iter("style"))
    if "url(" in styles or "@import" in styles or "@font-face" in styles:
        fail(page, "the style sheet loads something")

    scripts = [s for s in document.iter("script") if s.get("type") is None]
    policy = [m.get("content") for m in document.iter("meta")
              if m.get("http-equiv") == "Content-Security-Policy"]
    if len(policy) != 1 or "default-src 'none'" not in policy[0]:
        fail(page, f"content security policy {policy}")
    hashes = re.findall(r"'sha256-([A-Za-z0-9+/=]+)'", policy[0])
    if len(scripts) != 1:
        fail(page, f"{len(scripts)} scripts")
    digest = base64.b64encode(hashlib.sha256(text_of(scripts[0]).encode()).digest()).decode()
    if hashes != [digest]:
        fail(page, f"the policy's hash {hashes} is not the script's {digest}")

    seen = {
        "lang": document.get("lang"),
        "title": text_of(document.find(".//title")),
        "description": next((m.get("content") for m in document.iter("meta")
                             if m.get("name") == "description"), None),
        "og": {m.get("property"): m.get("content") for m in document.iter("meta")
               if m.get("property")},
        "heading": next((text_of(h) for h in document.iter("h1")), None),
        "address": [line.strip() for line in
                    "".join(text_of(a) for a in document.iter("address")).split("\n")
                    if line.strip()],
        "links": [a.get("href") for a in document.iter("a")],
        "search_hidden": all(d.get("hidden") is not None
                             for d in document.iter("div") if d.get("class") == "find"),
    }
    table = document.find(".//table")
    headings, rows = [], []
    if table is not None:
        headings = [text_of(th) for th in table.find("thead").iter("th")]
        body = table.find("tbody")
        rows = [[cell_text(c) for c in tr if c.tag in ("th", "td")]
                for tr in (body.iter("tr") if body is not None else [])]
    seen["headings"] = headings
    seen["rows"] = rows

    blocks = [s for s in document.iter("script") if s.get("type") == "application/ld+json"]
    if len(blocks) > 1:
        fail(page, "more than one JSON-LD block")
    seen["store"] = None
    seen["products"] = []
    seen["numberOfItems"] = None
    if blocks:
        text = text_of(blocks[0])
        if "<" in text:
            fail(page, "a < in the JSON-LD")
        try:
            data = json.loads(text)
        except ValueError as error:
            fail(page, f"JSON-LD: {error}")
        if data.get("@context") != "https://schema.org":
            fail(page, "JSON-LD context")
        graph = data.get("@graph", [])
        stores = [n for n in graph if n.get("@type") == "Store"]
        lists = [n for n in graph if n.get("@type") == "ItemList"]
        if stores:
            store = stores[0]
            if "address" in store and store["address"].get("@type") != "PostalAddress":
                fail(page, "the shop's address is no PostalAddress")
            seen["store"] = store
        if lists:
            items = lists[0]["itemListElement"]
            seen["numberOfItems"] = lists[0]["numberOfItems"]
            if lists[0]["numberOfItems"] != len(rows):
                fail(page, "numberOfItems is not the number of rows")
            for position, item in enumerate(items, 1):
                if item.get("@type") != "ListItem" or item.get("position") != position:
                    fail(page, f"item {position} is no ListItem at its position")
                product = item["item"]
                if product.get("@type") != "Product":
                    fail(page, f"item {position} holds no Product")
                properties = {}
                for p in product.get("additionalProperty", []):
                    if p.get("@type") != "PropertyValue":
                        fail(page, f"item {position}: a property that is no PropertyValue")
                    properties[p["name"]] = p["value"]
                # The table shows the same texts (as HTML can show them).
                row = rows[position - 1]
                shown = {headings[i]: row[i] for i in range(1, len(row)) if row[i]}
                if as_shown(product["name"]) != row[0] or \
                        {as_shown(k): as_shown(v) for k, v in properties.items()} != shown:
                    fail(page, f"item {position} is not row {position}: {product} {row}")
                seen["products"].append({"name": product["name"], "properties": properties})
    return seen


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    seen = None
    for page in sys.argv[1:]:
        seen = check(page)
    print(json.dumps(seen, ensure_ascii=False))


if __name__ == "__main__":
    main()
