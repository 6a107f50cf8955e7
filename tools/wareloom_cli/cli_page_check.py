#!/usr/bin/python3
"""Peer helpers for the wareloom-cli test.

make-table PATH   writes a dBASE III product table with python3-dbf (three
                  character fields, code page 437, one record deleted)
make-priced-table PATH
                  writes an empty dBASE III table ITEM C(20), PRICE N(8,2)
read-page PAGE    parses the page with html5lib as a browser would (no
                  character set declared: Windows-1252) and prints, as JSON,
                  what a reader sees: the title, the heading, the product
                  table's rows of cell texts and the company block's lines
"""
import json
import sys


def make_table(path):
    import dbf
    table = dbf.Table(path, "ITEM C(20); SIZE C(8); PRICE C(8)", dbf_type="db3",
                      codepage="cp437")
    table.open(dbf.READ_WRITE)
    table.append(("Caf\u00e9 table", "120 cm", "249.00"))
    table.append(("Withdrawn", "", "1.00"))
    table.append(("Gr\u00fcn chair", "45 cm", "89.50"))
    dbf.delete(table[1])
    table.close()


def make_priced_table(path):
    import dbf
    table = dbf.Table(path, "ITEM C(20); PRICE N(8,2)", dbf_type="db3", codepage="cp437")
    table.close()


def text_of(element):
    return "".join(element.itertext()).strip()


def read_page(path):
    import html5lib
    with open(path, "rb") as f:
        document = html5lib.parse(f.read(), transport_encoding="windows-1252",
                                  namespaceHTMLElements=False)
    tables = document.findall(".//table")
    rows = [[text_of(cell) for cell in row.findall("td")]
            for row in tables[0].iter("tr")]
    company = tables[1].find(".//td")
    lines = [line.strip() for line in "".join(company.itertext()).split("\n") if line.strip()]
    links = [a.get("href") for a in company.iter("a")]
    print(json.dumps({
        "title": text_of(document.find(".//title")),
        "heading": text_of(document.find(".//h2")),
        "rows": rows,
        "company": lines,
        "links": links,
    }, ensure_ascii=False))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make-table":
        make_table(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "make-priced-table":
        make_priced_table(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "read-page":
        read_page(sys.argv[2])
    else:
        sys.exit(__doc__)
