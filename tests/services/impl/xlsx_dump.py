#!/usr/bin/python3
"""Dumps an XLSX workbook as JSON, read with openpyxl.

  [{"name": sheet name, "merged": ["B1:C1", ...], "widths": {"A": 18.0, ...},
    "cells": {"A1": {"value": v, "type": "int" | "float" | "str", "bold": b, "align": a,
                     "border": "tblr" letters of the thin sides}}}]
"""
import json
import sys

import openpyxl
from openpyxl.utils.escape import unescape


def main(path):
    workbook = openpyxl.load_workbook(path)
    sheets = []
    for sheet in workbook.worksheets:
        cells = {}
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None and not cell.has_style:
                    continue
                border = cell.border
                sides = "".join(letter for letter, side in
                                (("t", border.top), ("b", border.bottom), ("l", border.left), ("r", border.right))
                                if side is not None and side.style == "thin")
                # The file keeps characters it cannot hold as "_xHHHH_"; a reader that follows
                # the standard (as spreadsheet programs do) shows them as the characters.
                value = unescape(cell.value) if isinstance(cell.value, str) else cell.value
                cells[cell.coordinate] = {
                    "value": value,
                    "type": type(value).__name__ if value is not None else None,
                    "bold": bool(cell.font.b),
                    "align": cell.alignment.horizontal,
                    "border": sides,
                }
        widths = {key: dim.width for key, dim in sheet.column_dimensions.items() if dim.customWidth}
        # openpyxl reports a <col min max> range under its first letter only.
        for key, dim in list(sheet.column_dimensions.items()):
            if dim.customWidth and dim.min and dim.max and dim.max > dim.min:
                for index in range(dim.min, dim.max + 1):
                    widths[openpyxl.utils.get_column_letter(index)] = dim.width
        sheets.append({"name": sheet.title,
                       "merged": sorted(str(r) for r in sheet.merged_cells.ranges),
                       "widths": widths,
                       "cells": cells})
    json.dump(sheets, sys.stdout, default=str)


if __name__ == "__main__":
    main(sys.argv[1])
