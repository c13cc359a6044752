#!/usr/bin/python3
"""Writes the export workbook's content with openpyxl, for comparison with the product's writer.

Reads measurements as JSON (texts already formatted) from argv[1], writes the workbook to
argv[2] and prints the seconds spent building and saving it (reading the JSON not counted).
"""
import json
import sys
import time

import openpyxl
from openpyxl.styles import Alignment, Border, Font, Side


def main(source, target):
    with open(source, encoding="utf-8") as f:
        measurements = json.load(f)
    started = time.perf_counter()
    thin = Side(style="thin", color="000000")
    box = Border(top=thin, bottom=thin, left=thin, right=thin)
    underline = Border(bottom=thin)
    right = Alignment(horizontal="right")
    centre = Alignment(horizontal="center")
    left = Alignment(horizontal="left")
    bold = Font(bold=True)

    workbook = openpyxl.Workbook()
    default = workbook.active
    for n, m in enumerate(measurements, start=1):
        sheet = workbook.create_sheet("Measurement %d" % n)
        for column in "ACDEFG":
            sheet.column_dimensions[column].width = 18.0
        titles = ["Additional data", "Calibration", "Sensor", "Start", "End"]
        values = [m["additionalData"], m["calibration"], m["sensor"], m["start"], m["end"]]
        for row, (title, value) in enumerate(zip(titles, values), start=1):
            cell = sheet.cell(row=row, column=1, value=title)
            cell.alignment = right
            sheet.merge_cells(start_row=row, start_column=2, end_row=row, end_column=3)
            cell = sheet.cell(row=row, column=2, value=value)
            cell.border = underline
            sheet.cell(row=row, column=3).border = underline
        column = 4
        for q in m["quantities"]:
            cell = sheet.cell(row=1, column=column, value=q["unit"])
            cell.font = bold
            cell.alignment = centre
            for row, value in enumerate([q["average"], q["min"], q["max"], q["count"]], start=2):
                sheet.cell(row=row, column=column, value=value).alignment = centre
            column += 1
        for row, label in enumerate(["Unit", "Average", "Min", "Max", "Log count"], start=1):
            cell = sheet.cell(row=row, column=column, value=label)
            cell.font = bold
            cell.alignment = left
        sheet.merge_cells(start_row=7, start_column=2, end_row=7, end_column=3)
        for c in (2, 3):
            cell = sheet.cell(row=7, column=c, value="Logs" if c == 2 else None)
            cell.font = bold
            cell.alignment = centre
            cell.border = box
        for c, text in ((2, "Pos"), (3, "Time")):
            cell = sheet.cell(row=8, column=c, value=text)
            cell.alignment = centre
            cell.border = box
        for i, q in enumerate(m["quantities"]):
            cell = sheet.cell(row=7, column=4 + i, value=q["head"])
            cell.font = bold
            cell.alignment = centre
            cell.border = box
            cell = sheet.cell(row=8, column=4 + i, value=q["unit"])
            cell.alignment = centre
            cell.border = box
        for r, log in enumerate(m["logs"], start=9):
            sheet.cell(row=r, column=2, value=log["nr"]).alignment = centre
            sheet.cell(row=r, column=3, value=log["time"]).alignment = centre
            for i, value in enumerate(log["values"]):
                if value is not None:
                    sheet.cell(row=r, column=4 + i, value=value).alignment = centre
    if measurements:
        workbook.remove(default)
    workbook.save(target)
    print("%.6f" % (time.perf_counter() - started))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
