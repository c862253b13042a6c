#!/usr/bin/python3
"""Reads a course workbook with openpyxl, a reader independent of the host's, and prints the
"课堂表现分" of each student number found under a header row that names it, in every sheet, as
JSON: {"sheet name": {"number": "value", ...}, ...}."""
import json
import sys

import openpyxl

found = {}
for sheet in openpyxl.load_workbook(sys.argv[1]).worksheets:
    column = None
    for row in sheet.iter_rows(values_only=True):
        cells = ["" if v is None else str(v) for v in row]
        if "课堂表现分" in cells:
            column = cells.index("课堂表现分")
            found[sheet.title] = {}
            continue
        if column is not None and cells and cells[0]:
            found[sheet.title][cells[0]] = cells[column] if column < len(cells) else ""
print(json.dumps(found, ensure_ascii=False))
