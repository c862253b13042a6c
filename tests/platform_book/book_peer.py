#!/usr/bin/python3
"""Second reader and maker of workbooks for the spreadsheet book tests.

  dump BOOK.xlsx         print the workbook as JSON, read with openpyxl (cells, formulas with
                         their cached values, hyperlinks) and zipfile (picture anchors)
  openpyxl OUT.xlsx      write a workbook with openpyxl
  raw OUT.xlsx           write a workbook by hand: rich and inline strings, exponent numbers,
                         cells and rows without references, cached formula values, odd part names
  raw OUT.xlsx broken    the same with a sheet whose XML is cut short
  raw OUT.xlsx nosheets  the same with a workbook part that lists no sheets
  zip OUT NAME TEXT ...  write a zip archive with the named text members
  png OUT.png W H        write a plain PNG picture
"""
import json
import re
import struct
import sys
import zipfile
import zlib

import openpyxl


def kind(cell):
    return {"s": "str", "n": "num", "b": "bool", "e": "err", "f": "formula",
            "inlineStr": "str", "str": "str", "d": "date"}.get(cell.data_type, cell.data_type)


def dump(path):
    book = openpyxl.load_workbook(path)
    values = openpyxl.load_workbook(path, data_only=True)
    out = {"sheets": []}
    for ws in book.worksheets:
        cached = values[ws.title]
        sheet = {"name": ws.title, "cells": {}, "links": [], "max_row": ws.max_row}
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                entry = {"type": kind(c), "value": c.value}
                if c.data_type == "f":
                    entry["cached"] = cached[c.coordinate].value
                sheet["cells"][c.coordinate] = entry
                if c.hyperlink is not None:
                    h = c.hyperlink
                    sheet["links"].append({"ref": h.ref or c.coordinate, "target": h.target,
                                           "location": h.location})
        # Links over cells without a value are not reached through the cells.
        for h in ws._hyperlinks:
            if not any(l["ref"] == h.ref for l in sheet["links"]):
                sheet["links"].append({"ref": h.ref, "target": h.target, "location": h.location})
        out["sheets"].append(sheet)
    out["pictures"] = pictures(path, [ws.title for ws in book.worksheets])
    print(json.dumps(out, ensure_ascii=False, default=str))


def pictures(path, titles):
    """Picture anchors per sheet name, straight from the package parts."""
    found = []
    with zipfile.ZipFile(path) as z:
        names = set(z.namelist())
        if "xl/_rels/workbook.xml.rels" not in names:
            return found  # only the usual part names are looked at
        wb_rels = z.read("xl/_rels/workbook.xml.rels").decode()
        wb = z.read("xl/workbook.xml").decode()
        sheet_targets = dict(re.findall(r'Id="(rId\d+)"[^>]*Target="([^"]+)"', wb_rels))
        sheet_targets.update({k: v for v, k in re.findall(r'Target="([^"]+)"[^>]*Id="(rId\d+)"', wb_rels)})
        for name, rid in re.findall(r'<sheet [^>]*name="([^"]+)"[^>]*r:id="(rId\d+)"', wb):
            part = "xl/" + sheet_targets[rid].lstrip("/").replace("xl/", "")
            rels = part.replace("worksheets/", "worksheets/_rels/") + ".rels"
            if rels not in names:
                continue
            for target in re.findall(r'Target="([^"]*drawing\d+\.xml)"', z.read(rels).decode()):
                drawing = "xl/drawings/" + target.split("/")[-1]
                xml = z.read(drawing).decode()
                media = z.read(drawing.replace("drawings/", "drawings/_rels/") + ".rels").decode()
                for anchor in re.findall(r"<xdr:(?:one|two)CellAnchor.*?</xdr:(?:one|two)CellAnchor>", xml, re.S):
                    col = int(re.search(r"<xdr:from><xdr:col>(\d+)</xdr:col>", anchor).group(1))
                    row = int(re.search(r"<xdr:row>(\d+)</xdr:row>", anchor).group(1))
                    ext = re.search(r'<a:ext cx="(\d+)" cy="(\d+)"', anchor)
                    rid = re.search(r'r:embed="(rId\d+)"', anchor).group(1)
                    m = re.search(r'Id="%s"[^>]*Target="([^"]+)"' % rid, media)
                    image = "xl/media/" + m.group(1).split("/")[-1]
                    found.append({"sheet": name, "row": row, "col": col,
                                  "cx": int(ext.group(1)), "cy": int(ext.group(2)),
                                  "bytes": len(z.read(image))})
    return found


def make_openpyxl(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "课程"
    ws["A1"] = "班级"
    ws["B1"] = "三年二班"
    ws["B4"] = 101
    ws["A8"] = 305
    ws["B8"] = "张三"
    ws["C8"] = 2
    ws["D8"] = 3.75
    ws["E8"] = 1.5e-300
    ws["F8"] = True
    ws["Z1000"] = "far"
    ws["A9"] = " 306 "
    second = wb.create_sheet("课时1")
    second["B7"] = "点击打开"
    second["B7"].hyperlink = "1/Lesson.xlsx"
    second["A1"] = "jump"
    second["A1"].hyperlink = openpyxl.worksheet.hyperlink.Hyperlink(ref="A1", location="'课程'!A1")
    second["A2"] = "web"
    second["A2"].hyperlink = "https://example.org/a?b=1"
    # Formulas: openpyxl writes them without cached values; H8 gets one below, as a
    # spreadsheet program that computed it would leave it.
    ws["G8"] = "=C8+D8"
    ws["H8"] = "=SUM(C8:D8)"
    ws["I8"] = '=B8&"!"'
    wb.create_sheet("Other")
    wb.move_sheet("Other", offset=-2)  # sheet order differs from creation order
    wb.save(path)
    cache_value(path, "H8", "5.75")


def cache_value(path, ref, value):
    """Gives the formula cell ref of every sheet that has it a cached value."""
    with zipfile.ZipFile(path) as z:
        parts = [(info, z.read(info.filename)) for info in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in parts:
            if info.filename.startswith("xl/worksheets/"):
                data = re.sub(rb'(<c r="%s"[^>]*>\s*<f>[^<]*</f>\s*)<v\s*(/>|>\s*</v>)' % ref.encode(),
                              rb"\1<v>" + value.encode() + b"</v>", data)
            z.writestr(info, data)


CT = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/book.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/ws/first.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
<Override PartName="/xl/ws/second.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
<Override PartName="/xl/strings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>
</Types>"""

PKG_RELS = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/book.xml"/>
</Relationships>"""

BOOK = """<?xml version="1.0" encoding="UTF-8"?>
<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
  xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<x:sheets><x:sheet name="Raw" sheetId="7" rel:id="rIdB"/><x:sheet name="第二" sheetId="3" rel:id="rIdA"/></x:sheets>
</x:workbook>"""

BOOK_RELS = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rIdA" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="ws/second.xml"/>
<Relationship Id="rIdB" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/ws/first.xml"/>
<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/>
</Relationships>"""

STRINGS = """<?xml version="1.0" encoding="UTF-8"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="3" uniqueCount="3">
<si><t>plain</t></si>
<si><r><rPr><b/></rPr><t>Bold</t></r><r><t xml:space="preserve"> and 正常</t></r><rPh sb="0" eb="1"><t>PHONETIC</t></rPh></si>
<si><t>line_x000D_break_x005F_x</t></si>
</sst>"""

FIRST = """<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
  xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheetData>
<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c></row>
<row r="2"><c r="A2"><v>1.5E-3</v></c><c r="B2"><v>-2.5e+10</v></c><c r="C2" t="n"><v>12345</v></c><c r="D2"/></row>
<row><c t="inlineStr"><is><t>no ref row 3</t></is></c><c t="inlineStr"><is><r><t>in</t></r><r><rPr><i/></rPr><t>line</t></r></is></c><c><v>7</v></c></row>
<row r="5"><c r="A5"><f>A2*2</f><v>3.0000000000000001E-3</v></c><c r="B5" t="str"><f>"x"&amp;"y"</f><v>xy</v></c><c r="C5" t="b"><f>1=1</f><v>1</v></c><c r="D5" t="e"><f>1/0</f><v>#DIV/0!</v></c><c r="E5" t="b"><v>0</v></c></row>
</sheetData>
<hyperlinks><hyperlink ref="A1:B2" r:id="rL1"/><hyperlink ref="C1" location="'第二'!B3" display="jump"/><hyperlink ref="A3" r:id="rL2"/></hyperlinks>
</worksheet>"""

FIRST_RELS = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rL1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="3/Lesson%201%25.xlsx" TargetMode="External"/>
<Relationship Id="rL2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.org/q?a=1%202" TargetMode="External"/>
</Relationships>"""

SECOND = """<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<sheetData><row r="3"><c r="B3" t="s"><v>0</v></c></row></sheetData>
</worksheet>"""


def make_raw(path, variant=""):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CT)
        z.writestr("_rels/.rels", PKG_RELS)
        book = BOOK
        if variant == "nosheets":
            book = re.sub(r"<x:sheets>.*</x:sheets>", "<x:sheets/>", BOOK)
        z.writestr("xl/book.xml", book)
        z.writestr("xl/_rels/book.xml.rels", BOOK_RELS)
        z.writestr("xl/strings.xml", STRINGS)
        z.writestr("xl/ws/first.xml", FIRST[:len(FIRST) // 2] if variant == "broken" else FIRST)
        z.writestr("xl/ws/_rels/first.xml.rels", FIRST_RELS)
        z.writestr("xl/ws/second.xml", SECOND)


def make_png(path, width, height):
    raw = b"".join(b"\x00" + b"".join(bytes([(x * 7) % 256, (y * 5) % 256, 128]) for x in range(width))
                   for y in range(height))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "dump":
        dump(sys.argv[2])
    elif command == "openpyxl":
        make_openpyxl(sys.argv[2])
    elif command == "raw":
        make_raw(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "")
    elif command == "zip":
        with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z:
            for name, text in zip(sys.argv[3::2], sys.argv[4::2]):
                z.writestr(name, text)
    elif command == "png":
        make_png(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit("unknown command " + command)
