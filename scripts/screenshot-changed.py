#!/usr/bin/env python3
"""The next price list of a supplier for the documentation pictures, made from its current one
(CSV as screenshot-prices.py writes it): some rows gone, some new, most prices moved a little,
a few a lot, one ten times, as a misread column would:
python3 screenshot-changed.py IN.csv OUT.csv."""
import sys

src, out = sys.argv[1], sys.argv[2]
with open(src, encoding="utf-8") as f:
    head, *rows = f.read().splitlines()
lines = [head]
for i, row in enumerate(rows):
    cells = row.split(";")
    price = float(cells[3])
    if i % 97 == 0:
        continue  # gone
    if i == 5:
        price *= 10
    elif i % 2003 == 0:
        price *= 0.4
    elif i % 3 == 0:
        price *= 1.07
    elif i % 5 == 0:
        price *= 0.95
    cells[3] = "%.2f" % price
    lines.append(";".join(cells))
    if i % 89 == 0:  # a new packing of the same product
        cells[5] = cells[5] + "N"
        cells[3] = "%.2f" % (price * 2)
        lines.append(";".join(cells))
with open(out, "w", encoding="utf-8") as f:
    f.write("\n".join(lines) + "\n")
