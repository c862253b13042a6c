#!/usr/bin/python3
"""Hostile and broken workbooks, small on disk, for the reader's bounds.

  hostile_books.py OUT_DIR   writes one .xlsx per case into OUT_DIR and prints a JSON table
                             {case: {"file", "loads", "reason"}}: whether our reader must load
                             the file, and a piece of the reason it must give when it refuses.

Most archives are written with zipfile. The parts of a gigabyte are deflated once per MiB with
a full flush, so the same compressed block repeats and the file is made in about a second; the
archive around them is written by hand (zipfile deflates every byte itself).
"""
import json
import os
import struct
import sys
import zipfile
import zlib

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"

CONTENT_TYPES = ('<?xml version="1.0" encoding="UTF-8"?>'
                 '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/></Types>')
PACKAGE_RELS = ('<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" '
                'Target="xl/workbook.xml"/></Relationships>' % (PKG, REL))


def workbook(names, ids=None):
    ids = ids or ["rId%d" % (i + 1) for i in range(len(names))]
    sheets = "".join('<sheet name="%s" sheetId="%d" r:id="%s"/>' % (n, i + 1, r)
                     for i, (n, r) in enumerate(zip(names, ids)))
    return '<workbook xmlns="%s" xmlns:r="%s"><sheets>%s</sheets></workbook>' % (MAIN, REL, sheets)


def workbook_rels(targets, strings=False):
    rels = "".join('<Relationship Id="rId%d" Type="%s/worksheet" Target="%s"/>' % (i + 1, REL, t)
                   for i, t in enumerate(targets))
    if strings:
        rels += '<Relationship Id="rIdS" Type="%s/sharedStrings" Target="sharedStrings.xml"/>' % REL
    return '<Relationships xmlns="%s">%s</Relationships>' % (PKG, rels)


def sheet(rows):
    return '<worksheet xmlns="%s" xmlns:r="%s"><sheetData>%s</sheetData></worksheet>' % (MAIN, REL, rows)


def book_parts(sheet_xml, names=("Sheet1",), strings=None, prolog=""):
    parts = {
        "[Content_Types].xml": CONTENT_TYPES,
        "_rels/.rels": PACKAGE_RELS,
        "xl/workbook.xml": workbook(list(names)),
        "xl/_rels/workbook.xml.rels": workbook_rels(["worksheets/sheet%d.xml" % (i + 1) for i in range(len(names))],
                                                    strings is not None),
    }
    for i in range(len(names)):
        parts["xl/worksheets/sheet%d.xml" % (i + 1)] = prolog + sheet_xml
    if strings is not None:
        parts["xl/sharedStrings.xml"] = strings
    return parts


def write_book(path, parts):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


class Repeated:
    """A part made of head, body repeated, tail: deflated in full-flush blocks of about 1 MiB."""

    def __init__(self, head, body, times, tail, declared=None):
        self.head, self.body, self.times, self.tail = head.encode(), body.encode(), times, tail.encode()
        self.declared = declared  # the size the directory gives, when it lies

    def deflate(self):
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        block = c.compress(self.body) + c.flush(zlib.Z_FULL_FLUSH)
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        data = c.compress(self.head) + c.flush(zlib.Z_FULL_FLUSH)
        crc = zlib.crc32(self.head)
        for _ in range(self.times):
            crc = zlib.crc32(self.body, crc)
        c2 = zlib.compressobj(9, zlib.DEFLATED, -15)
        data = data + block * self.times + c2.compress(self.tail) + c2.flush()
        crc = zlib.crc32(self.tail, crc)
        size = len(self.head) + len(self.body) * self.times + len(self.tail)
        return data, crc & 0xFFFFFFFF, size


def write_zip_by_hand(path, parts):
    """A plain archive (no zip64): each part deflated, or a Repeated part as it deflates itself."""
    out, central = bytearray(), bytearray()
    for name, data in parts.items():
        if isinstance(data, Repeated):
            packed, crc, size = data.deflate()
            size = data.declared if data.declared is not None else size
        else:
            raw = data.encode()
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            packed, crc, size = c.compress(raw) + c.flush(), zlib.crc32(raw), len(raw)
        encoded = name.encode()
        fields = struct.pack("<HHHHHIII", 20, 0, 8, 0, 0x21, crc, len(packed), size)
        central += struct.pack("<IH", 0x02014B50, 20) + fields + struct.pack(
            "<HHHHHII", len(encoded), 0, 0, 0, 0, 0, len(out)) + encoded
        out += struct.pack("<I", 0x04034B50) + fields + struct.pack("<HH", len(encoded), 0) + encoded + packed
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(parts), len(parts), len(central), len(out), 0)
    with open(path, "wb") as f:
        f.write(bytes(out) + bytes(central) + end)


def many_entries(path, count):
    """An archive of count empty stored entries plus a readable book."""
    parts = book_parts(sheet(""))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)
        for i in range(count):
            z.writestr(zipfile.ZipInfo("e/%d" % i), b"")


def main(out_dir):
    cases = {}

    def case(name, loads, reason, write, *args):
        path = os.path.join(out_dir, "case%02d.xlsx" % len(cases))
        write(path, *args)
        cases[name] = {"file": path, "loads": loads, "reason": reason}

    gib = 1 << 30
    mib = 1 << 20
    # A readable book, to be sure the table itself reads what it should.
    case("control", True, "", write_book,
         book_parts(sheet('<row r="1"><c r="A1" t="inlineStr"><is><t>ok</t></is></c></row>')))

    blanks = Repeated(sheet("")[:-len("</sheetData></worksheet>")], " " * mib, gib // mib,
                      "</sheetData></worksheet>")
    case("blanks, 1 GiB part", False, "larger than 32 MiB", write_zip_by_hand,
         dict(book_parts(sheet("")), **{"xl/worksheets/sheet1.xml": blanks}))
    lying = Repeated(blanks.head.decode(), "<row/>" * (mib // 6), gib // mib, "</sheetData></worksheet>",
                     declared=4096)
    case("empty rows, 1 GiB part, directory says 4 KiB", False, "sheet1.xml", write_zip_by_hand,
         dict(book_parts(sheet("")), **{"xl/worksheets/sheet1.xml": lying}))
    string = Repeated(sheet("")[:-len("</sheetData></worksheet>")] + '<row r="1"><c r="A1" t="inlineStr"><is><t>',
                      "x" * mib, gib // mib, "</t></is></c></row></sheetData></worksheet>")
    case("one string of 1 GiB", False, "larger than 32 MiB", write_zip_by_hand,
         dict(book_parts(sheet("")), **{"xl/worksheets/sheet1.xml": string}))
    text_5m = Repeated(string.head.decode(), "y" * mib, 5, string.tail.decode())
    case("one text of 5 MiB", False, "a text longer than 4 MiB", write_zip_by_hand,
         dict(book_parts(sheet("")), **{"xl/worksheets/sheet1.xml": text_5m}))
    text_3m = Repeated(string.head.decode(), "z" * mib, 3, string.tail.decode())
    case("one text of 3 MiB, cut to 32767", True, "", write_zip_by_hand,
         dict(book_parts(sheet("")), **{"xl/worksheets/sheet1.xml": text_3m}))

    tiny = Repeated('<sst xmlns="%s">' % MAIN, "<si><t>a</t></si>" * 4096, 53 * 10 ** 6 // 4096, "</sst>")
    case("53 M tiny shared strings", False, "larger than 32 MiB", write_zip_by_hand,
         dict(book_parts(sheet(""), strings=""), **{"xl/sharedStrings.xml": tiny}))
    empty_items = Repeated('<sst xmlns="%s">' % MAIN, "<si/>" * 4096, 600000 // 4096 + 1, "</sst>")
    case("600 k empty shared strings", False, "more than 500000 shared strings", write_zip_by_hand,
         dict(book_parts(sheet(""), strings=""), **{"xl/sharedStrings.xml": empty_items}))
    row = "<row>" + "<c><v>1</v></c>" * 1000 + "</row>"
    cells = Repeated(sheet("")[:-len("</sheetData></worksheet>")], row, 17900, "</sheetData></worksheet>")
    case("17.9 M cells", False, "larger than 32 MiB", write_zip_by_hand,
         dict(book_parts(sheet("")), **{"xl/worksheets/sheet1.xml": cells}))
    cells_2m = Repeated(cells.head.decode(), row, 2000, cells.tail.decode())
    case("2 M cells", False, "more than 500000 cells and links", write_zip_by_hand,
         dict(book_parts(sheet("")), **{"xl/worksheets/sheet1.xml": cells_2m}))

    entity = ('<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY e "%s">]>' % ("x" * 4000))
    refs = sheet('<row r="1"><c r="A1" t="inlineStr"><is><t>%s</t></is></c></row>' % ("&e;" * 300000))
    case("4000-character entity referenced 300000 times", False, "document type declaration", write_book,
         book_parts(refs, prolog=entity))
    laughs = '<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">' + "".join(
        '<!ENTITY lol%d "%s">' % (i, ("&lol%s;" % (i - 1 if i > 1 else "")) * 10) for i in range(1, 10)) + "]>"
    case("billion laughs", False, "document type declaration", write_book,
         book_parts(sheet('<row r="1"><c r="A1" t="inlineStr"><is><t>&lol9;</t></is></c></row>'), prolog=laughs))

    one_part = book_parts(sheet("<row/>" * (mib // 6)))
    one_part["xl/workbook.xml"] = workbook(["S%d" % i for i in range(500)])
    one_part["xl/_rels/workbook.xml.rels"] = workbook_rels(["worksheets/sheet1.xml"] * 500)
    case("500 sheets over one 1 MiB part", False, "share the part", write_book, one_part)
    many = book_parts(sheet(""))
    many["xl/workbook.xml"] = workbook(["S%d" % i for i in range(2000)])
    many["xl/_rels/workbook.xml.rels"] = workbook_rels(["worksheets/sheet1.xml"] * 2000)
    case("2000 sheets", False, "more than 1000 sheets", write_book, many)
    attrs = "".join(' a%d=""' % i for i in range(100000))
    case("10 cells with 100000 attributes", False, "more than 256 attributes", write_book,
         book_parts(sheet('<row r="1">' + "".join('<c r="A%d"%s/>' % (i + 1, attrs) for i in range(10)) + "</row>")))
    case("elements nested 100000 deep", False, "nested deeper than 256", write_book,
         book_parts(sheet("<x>" * 100000 + "</x>" * 100000)))

    for label, names, reason in [
        ("duplicate sheet names", ["Same", "same"], "two sheets are named"),
        ("empty sheet name", [""], "is not valid"),
        ("300-character sheet name", ["n" * 300], "is not valid"),
        ("sheet name with []:*?/\\", ["a[]:*?/\\"], "is not valid"),
    ]:
        case(label, False, reason, write_book, book_parts(sheet(""), names=names))

    outside = book_parts(sheet(""))
    outside["xl/_rels/workbook.xml.rels"] = workbook_rels(["../../../../../../etc/passwd"])
    case("sheet part outside the archive", False, "outside the workbook", write_book, outside)
    external = book_parts(sheet('<row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row>')
                          .replace("</worksheet>", '<hyperlinks><hyperlink ref="A1" r:id="rL"/></hyperlinks></worksheet>'))
    external["xl/worksheets/_rels/sheet1.xml.rels"] = (
        '<Relationships xmlns="%s"><Relationship Id="rL" Type="%s/hyperlink" Target="../../../../etc/passwd" '
        'TargetMode="External"/></Relationships>' % (PKG, REL))
    case("hyperlink to a file outside the folder", True, "", write_book, external)
    case("huge row number", False, "bad row number", write_book,
         book_parts(sheet('<row r="99999999999"><c><v>1</v></c></row>')))
    case("cell past the last row", False, "bad cell reference", write_book,
         book_parts(sheet('<row><c r="A1048577"><v>1</v></c></row>')))
    links = "".join('<hyperlink ref="A%d" r:id="r%d"/>' % (i + 1, i) for i in range(60000))
    linked = book_parts(sheet("").replace("</worksheet>", "<hyperlinks>%s</hyperlinks></worksheet>" % links))
    linked["xl/worksheets/_rels/sheet1.xml.rels"] = '<Relationships xmlns="%s">%s</Relationships>' % (PKG, "".join(
        '<Relationship Id="r%d" Type="%s/hyperlink" Target="https://example.org/%d" TargetMode="External"/>'
        % (i, REL, i) for i in range(60000)))
    case("60000 hyperlinks", True, "", write_book, linked)
    case("100001 archive entries", False, "more than 100000 entries", many_entries, 100001)

    print(json.dumps(cases, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
