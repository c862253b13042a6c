#!/usr/bin/python3
"""Opens every workbook given with openpyxl, a reader independent of the host's, and prints
one line per book: its path and its sheet names. Any book that does not open fails the run."""
import sys

import openpyxl

for path in sys.argv[1:]:
    book = openpyxl.load_workbook(path)
    print(path, ",".join(book.sheetnames))
