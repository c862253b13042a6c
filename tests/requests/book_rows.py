#!/usr/bin/python3
"""Reads a workbook with openpyxl, a reader independent of the host's, and prints its first
sheet's rows as JSON: a list of rows, each a list of cell texts ("" for an empty cell)."""
import json
import sys

import openpyxl

sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows = [["" if v is None else str(v) for v in row] for row in sheet.iter_rows(values_only=True)]
print(json.dumps(rows, ensure_ascii=False))
