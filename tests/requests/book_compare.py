#!/usr/bin/python3
"""Reads two workbooks with openpyxl, a reader independent of the host's, and prints how they
differ as JSON: the sheet names in order, then every cell's value and type and every link's
target and place, sheet by sheet. An empty list: the two read back alike."""
import json
import sys

import openpyxl


def cells(path):
    book = openpyxl.load_workbook(path)
    read = {"sheets": book.sheetnames}
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                link = cell.hyperlink
                if cell.value is None and link is None:
                    continue
                read[f"{sheet.title}!{cell.coordinate}"] = [
                    repr(cell.value), type(cell.value).__name__,
                    None if link is None else [link.target, link.location, link.display]]
    return read


first, second = cells(sys.argv[1]), cells(sys.argv[2])
differences = [[key, first.get(key), second.get(key)]
               for key in sorted(set(first) | set(second)) if first.get(key) != second.get(key)]
print(json.dumps({"cells": len(first) - 1, "differences": differences[:20]}, ensure_ascii=False))
