#!/usr/bin/python3
"""Dumps an XLSX workbook as JSON, read with openpyxl.

  [{"name": sheet name, "merged": ["B1:C1", ...], "widths": {"A": 18.0, ...},
    "cells": {"A1": {"value": v, "type": "int" | "float" | "str", "bold": b, "align": a,
                     "border": "tblr" letters of the thin sides}}}]
"""
import json
import re
import sys

import openpyxl
import openpyxl.reader.excel
from openpyxl.cell.text import Text
from openpyxl.xml.constants import SHEET_MAIN_NS
from openpyxl.xml.functions import iterparse

ESCAPE = re.compile("_x([0-9A-Fa-f]{4})_")


def read_string_table(xml_source):
    """The shared strings as a reader that follows the standard shows them: every "_xHHHH_" is
    the character HHHH, read from left to right ("_x005F_x0041_" is "_x0041_"). openpyxl's own
    reader only drops "x005F_" and keeps the other escapes."""
    strings = []
    tag = "{%s}si" % SHEET_MAIN_NS
    for _, node in iterparse(xml_source):
        if node.tag == tag:
            text = Text.from_tree(node).content
            strings.append(ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text))
            node.clear()
    return strings


openpyxl.reader.excel.read_string_table = read_string_table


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
                cells[cell.coordinate] = {
                    "value": cell.value,
                    "type": type(cell.value).__name__ if cell.value is not None else None,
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
