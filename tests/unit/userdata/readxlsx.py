#!/usr/bin/env python3
"""Prints an .xlsx workbook as JSON, read by openpyxl (an implementation independent of the
writer): {"sheets": [names], "rows": [[{"value", "type", "format"}, ...], ...]} for the first
sheet. Dates come as ISO text. Exit 3 when openpyxl is missing, so the test can skip."""
import datetime
import json
import sys

try:
    import openpyxl
except ImportError:
    sys.exit(3)


def cell_json(cell):
    value = cell.value
    if isinstance(value, datetime.datetime):
        value = value.isoformat()
    return {"value": value, "type": cell.data_type, "format": cell.number_format}


def main():
    book = openpyxl.load_workbook(sys.argv[1])
    sheet = book.worksheets[0]
    rows = [[cell_json(cell) for cell in row] for row in sheet.iter_rows()]
    json.dump({"sheets": book.sheetnames, "rows": rows}, sys.stdout, ensure_ascii=False)


main()
