#!/usr/bin/env python3
"""Write the demonstration's bitmaps into demo/resources/: ombrix.bmp (the model's texture),
reflect.bmp (the background's) and icon101.bmp (the program icon), all 24-bit, bottom-up.

Integer arithmetic only, so every run on every machine gives the same bytes.

Usage: gen-resources.py [output folder]   (default: demo/resources beside this script)
"""
import os
import struct
import sys


def bmp(width, height, pixel):
    """A 24-bit bottom-up BMP; pixel(x, y) gives (r, g, b) with y = 0 the top row."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    return head + info + data


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else v


def isqrt(n):
    x = n
    y = (x + 1) // 2
    while y < x:
        x, y = y, (y + n // y) // 2
    return x


# Model texture: a tiled band pattern. Bold tiles in warm and cool hues make the spin easy to
# follow; light grout lines and a light-to-mid range leave room for the lighting to show.
PALETTE = [(230, 120, 40), (60, 150, 220), (240, 200, 60), (170, 70, 160),
           (80, 190, 110), (220, 80, 70), (90, 110, 210), (250, 160, 110)]


def ombrix(x, y):
    tx, ty = x // 32, y // 32
    fx, fy = x % 32, y % 32
    if fx < 2 or fy < 2:
        return (245, 240, 225)
    r, g, b = PALETTE[(tx + 3 * ty) % len(PALETTE)]
    # A raised spot in each tile: brighter towards its middle.
    d = (fx - 17) * (fx - 17) + (fy - 17) * (fy - 17)
    lift = max(0, 60 - d // 4)
    if (tx + ty) % 2:
        # Every other tile carries a diagonal stripe, so turning shows its direction.
        if (fx + fy) // 5 % 2 == 0:
            r, g, b = r * 3 // 4, g * 3 // 4, b * 3 // 4
    return (clamp(r + lift), clamp(g + lift), clamp(b + lift))


# Background texture: soft interfering rings and a diagonal weave in blues and teals. Two
# copies slide over each other, so large features with clear edges show the motion, and the
# mid-range brightness lets the fog colour read against it.
def reflect(x, y):
    c1 = ((x - 64) ** 2 + (y - 80) ** 2)
    c2 = ((x - 200) ** 2 + (y - 190) ** 2)
    ring1 = isqrt(c1) // 12 % 2
    ring2 = isqrt(c2) // 16 % 2
    weave = ((x + y) // 32 + (x - y + 256) // 32) % 2
    base = 70 + 50 * ring1 + 40 * ring2 + 25 * weave
    # Gentle gradients across the tile keep the two sliding copies from lining up.
    r = clamp(base // 3 + 10 * weave + x // 12)
    g = clamp(base * 3 // 4 + 20 * ring2 + y // 8)
    b = clamp(base + 40 + (x + y) // 16)
    return (r, g, b)


# Icon: a lit ball half sunk in grey fog on a dark blue ground.
def icon(x, y):
    cx, cy, rad = 15, 14, 11
    dx, dy = x - cx, y - cy
    d2 = dx * dx + dy * dy
    if d2 <= rad * rad - rad // 2:  # trims the single-texel nubs at the compass points
        # Light from the upper left; brightness from the distance to the highlight.
        h2 = (dx + 4) ** 2 + (dy + 4) ** 2
        shade = clamp(255 - h2 * 160 // (rad * rad * 2))
        r, g, b = shade, shade * 3 // 5, shade // 4
    else:
        r, g, b = 20, 30, 80
    fog = clamp((y - 12) * 14)  # thicker towards the bottom
    return (r + (190 - r) * fog // 255, g + (190 - g) * fog // 255, b + (200 - b) * fog // 255)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "demo", "resources")
    images = {"ombrix.bmp": bmp(256, 256, ombrix),
              "reflect.bmp": bmp(256, 256, reflect),
              "icon101.bmp": bmp(32, 32, icon)}
    for name, data in images.items():
        tmp = os.path.join(out, name + ".tmp")
        with open(tmp, "wb") as fh:
            fh.write(data)
        os.replace(tmp, os.path.join(out, name))


if __name__ == "__main__":
    main()
