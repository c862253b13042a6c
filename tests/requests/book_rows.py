#!/usr/bin/python3
"""Reads a workbook with openpyxl, a reader independent of the host's, and prints one sheet's
rows as JSON: a list of rows, each a list of cell texts ("" for an empty cell). The sheet is
the one named by the second argument, else the first."""
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book[sys.argv[2]] if len(sys.argv) > 2 else book.worksheets[0]
rows = [["" if v is None else str(v) for v in row] for row in sheet.iter_rows(values_only=True)]
print(json.dumps(rows, ensure_ascii=False))
