#!/usr/bin/env python3
"""Write the program's icon for the desktop: demo/desktop/icons/tablefog-<size>.png at the
usual icon-theme sizes, from the embedded icon (resource 101, demo/resources/icon101.bmp).

The icon is 32 by 32, so every size is that picture through a box filter: each output pixel
is the area-weighted mean of the source pixels it covers. Whole multiples (64, 128, 256) are
thus plain pixel replication, 16 averages 2 by 2 blocks, and 48 repeats each source pixel
with every third row and column a blend of two neighbours.
Integer arithmetic only, so every run gives the same bytes.

Usage: gen-icons.py [output folder]   (default: demo/desktop/icons beside this script)
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bmp2png import png, read_bmp, write_file  # noqa: E402

SIZES = (16, 32, 48, 64, 128, 256)


def box_weights(src, dst):
    """Per output index, the (source index, overlap) pairs; overlaps add up to src."""
    # Source pixel i spans [i*dst, (i+1)*dst) and output pixel o spans [o*src, (o+1)*src).
    table = []
    for o in range(dst):
        lo, hi = o * src, (o + 1) * src
        pairs = []
        for i in range(lo // dst, (hi - 1) // dst + 1):
            overlap = min(hi, (i + 1) * dst) - max(lo, i * dst)
            if overlap > 0:
                pairs.append((i, overlap))
        table.append(pairs)
    return table


def scale(width, height, rows, size):
    xs, ys = box_weights(width, size), box_weights(height, size)
    total = width * height
    out = []
    for oy in range(size):
        row = bytearray()
        for ox in range(size):
            acc = [0, 0, 0]
            for sy, wy in ys[oy]:
                src = rows[sy]
                for sx, wx in xs[ox]:
                    w = wx * wy
                    for c in range(3):
                        acc[c] += w * src[sx * 3 + c]
            row += bytes((a + total // 2) // total for a in acc)
        out.append(bytes(row))
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "demo", "desktop", "icons")
    width, height, rows = read_bmp(os.path.join(here, "..", "demo", "resources", "icon101.bmp"))
    for size in SIZES:
        data = png(size, size, scale(width, height, rows, size),
                   "written by scripts/gen-icons.py from demo/resources/icon101.bmp")
        write_file(os.path.join(out, f"tablefog-{size}.png"), data)


if __name__ == "__main__":
    main()
