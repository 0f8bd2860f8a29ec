#!/usr/bin/env python3
"""Convert a 24-bit uncompressed BMP into an 8-bit RGB PNG, the same bytes on every run.

The PNG holds IHDR, an optional tEXt Comment, IDAT and IEND: no time, no gamma, nothing taken
from the machine. Rows are filtered with the usual smallest-sum choice among the five filters
and compressed with zlib at level 9, so only the zlib build could change the bytes.

Usage: bmp2png.py [--comment TEXT] input.bmp output.png
gen-icons.py imports read_bmp() and png() from here.
"""
import os
import struct
import sys
import zlib


class BmpError(Exception):
    pass


def read_bmp(path):
    """(width, height, rows): rows top first, each width * 3 bytes r, g, b."""
    with open(path, "rb") as fh:
        data = fh.read()
    if len(data) < 54 or data[:2] != b"BM":
        raise BmpError(f"{path}: not a BMP file")
    offset, = struct.unpack_from("<I", data, 10)
    size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    if size < 40 or planes != 1 or bits != 24 or compression != 0:
        raise BmpError(f"{path}: only 24-bit uncompressed BMP files are read "
                       f"(this one has {bits} bits, compression {compression})")
    if width <= 0 or height == 0:
        raise BmpError(f"{path}: empty picture ({width} x {height})")
    bottom_up = height > 0
    height = abs(height)
    stride = (width * 3 + 3) & ~3
    if offset + stride * height > len(data):
        raise BmpError(f"{path}: truncated ({len(data)} bytes for {width} x {height})")
    rows = []
    for y in range(height):
        start = offset + stride * (height - 1 - y if bottom_up else y)
        bgr = data[start:start + width * 3]
        rgb = bytearray(len(bgr))
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    return width, height, rows


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _filtered(row, prior, bpp=3):
    """The five filtered forms of one row, as (type, bytes)."""
    n = len(row)
    left = bytes(bpp) + row[:n - bpp]
    upleft = bytes(bpp) + prior[:n - bpp]
    sub = bytes((row[i] - left[i]) & 0xFF for i in range(n))
    up = bytes((row[i] - prior[i]) & 0xFF for i in range(n))
    avg = bytes((row[i] - ((left[i] + prior[i]) >> 1)) & 0xFF for i in range(n))
    paeth = bytes((row[i] - _paeth(left[i], prior[i], upleft[i])) & 0xFF for i in range(n))
    return [(0, row), (1, sub), (2, up), (3, avg), (4, paeth)]


def _cost(data):
    # Bytes read as signed: small magnitudes compress best.
    return sum(v if v < 128 else 256 - v for v in data)


def png(width, height, rows, comment=None):
    """The PNG file's bytes for rows of r, g, b bytes, top first."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = bytearray()
    prior = bytes(width * 3)
    for row in rows:
        if len(row) != width * 3:
            raise ValueError("row of the wrong length")
        # The first of the cheapest wins, so ties always choose the same filter.
        kind, data = min(_filtered(row, prior), key=lambda f: _cost(f[1]))
        raw.append(kind)
        raw += data
        prior = row
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    if comment:
        out += chunk(b"tEXt", b"Comment\0" + comment.encode("latin-1"))
    out += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    out += chunk(b"IEND", b"")
    return out


def write_file(path, data):
    """Whole or not at all: a failed run leaves the old file as it was."""
    tmp = path + ".tmp"
    try:
        with open(tmp, "wb") as fh:
            fh.write(data)
        os.replace(tmp, path)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)


def main(argv):
    comment = None
    if len(argv) >= 2 and argv[0] == "--comment":
        comment, argv = argv[1], argv[2:]
    if len(argv) != 2:
        print("usage: bmp2png.py [--comment TEXT] input.bmp output.png", file=sys.stderr)
        return 2
    try:
        width, height, rows = read_bmp(argv[0])
    except (OSError, BmpError) as e:
        print(f"bmp2png: {e}", file=sys.stderr)
        return 1
    try:
        write_file(argv[1], png(width, height, rows, comment))
    except OSError as e:
        print(f"bmp2png: cannot write {argv[1]}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
