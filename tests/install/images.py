#!/usr/bin/env python3
"""Checks on the pictures an installation holds, with readers of their own (not the
generators' code), so a fault shared by writer and reader cannot hide.

  images.py capture FILE WIDTH HEIGHT   a 24-bit bottom-up BMP of that size, not flat
  images.py png-size FILE SIZE          an 8-bit RGB PNG of SIZE by SIZE
  images.py same-pixels PNG BMP [N]     the PNG shows the BMP's pixels, each as N by N (N = 1)
Exit status 0 when the check holds, 1 with the reason on stderr when not.
"""
import struct
import sys
import zlib


class Bad(Exception):
    pass


def bmp(path):
    data = open(path, "rb").read()
    if len(data) < 54 or data[:2] != b"BM":
        raise Bad(f"{path}: no BMP signature")
    size, offset = struct.unpack_from("<I4xI", data, 2)
    hsize, w, h, planes, bits, comp, image = struct.unpack_from("<IiiHHII", data, 14)
    if (hsize, planes, bits, comp) != (40, 1, 24, 0):
        raise Bad(f"{path}: header {hsize}, {planes} planes, {bits} bits, compression {comp}")
    if h <= 0:
        raise Bad(f"{path}: height {h}, not a bottom-up picture")
    stride = (w * 3 + 3) & ~3
    if offset != 54 or size != len(data) or len(data) != 54 + stride * h or image != stride * h:
        raise Bad(f"{path}: {len(data)} bytes, header says {size}, pixels at {offset}")
    rows = []
    for y in range(h):
        start = 54 + stride * (h - 1 - y)
        bgr = data[start:start + 3 * w]
        rows.append([(bgr[i + 2], bgr[i + 1], bgr[i]) for i in range(0, 3 * w, 3)])
    return w, h, rows


def png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Bad(f"{path}: no PNG signature")
    pos, chunks = 8, []
    while pos < len(data):
        n, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + n]
        crc, = struct.unpack_from(">I", data, pos + 8 + n)
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise Bad(f"{path}: bad CRC on {kind!r}")
        chunks.append((kind, body))
        pos += 12 + n
    if chunks[0][0] != b"IHDR" or chunks[-1][0] != b"IEND":
        raise Bad(f"{path}: chunks {[k for k, _ in chunks]}")
    w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if (depth, colour, interlace) != (8, 2, 0):
        raise Bad(f"{path}: depth {depth}, colour type {colour}, interlace {interlace}")
    raw = zlib.decompress(b"".join(b for k, b in chunks if k == b"IDAT"))
    stride = 3 * w
    if len(raw) != h * (stride + 1):
        raise Bad(f"{path}: {len(raw)} bytes of pixel data for {w} x {h}")
    rows, prior = [], bytearray(stride)
    for y in range(h):
        kind = raw[y * (stride + 1)]
        cur = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = cur[i - 3] if i >= 3 else 0
            b = prior[i]
            c = prior[i - 3] if i >= 3 else 0
            if kind == 0:
                pred = 0
            elif kind == 1:
                pred = a
            elif kind == 2:
                pred = b
            elif kind == 3:
                pred = (a + b) // 2
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
            else:
                raise Bad(f"{path}: row {y} has filter {kind}")
            cur[i] = (cur[i] + pred) & 0xFF
        rows.append([tuple(cur[i:i + 3]) for i in range(0, stride, 3)])
        prior = cur
    return w, h, rows


def main(argv):
    what = argv[0] if argv else ""
    if what == "capture" and len(argv) == 4:
        w, h, rows = bmp(argv[1])
        if (w, h) != (int(argv[2]), int(argv[3])):
            raise Bad(f"{argv[1]}: {w} x {h}, not {argv[2]} x {argv[3]}")
        colours = {p for row in rows for p in row}
        # A drawn frame holds the model's tiles, the fogged background and text.
        if len(colours) < 256:
            raise Bad(f"{argv[1]}: only {len(colours)} colours: nothing was drawn")
    elif what == "png-size" and len(argv) == 3:
        w, h, _ = png(argv[1])
        if (w, h) != (int(argv[2]), int(argv[2])):
            raise Bad(f"{argv[1]}: {w} x {h}, not {argv[2]} square")
    elif what == "same-pixels" and len(argv) in (3, 4):
        n = int(argv[3]) if len(argv) == 4 else 1
        pw, ph, prows = png(argv[1])
        bw, bh, brows = bmp(argv[2])
        if (pw, ph) != (bw * n, bh * n):
            raise Bad(f"{argv[1]}: {pw} x {ph}, not {bw * n} x {bh * n}")
        for y in range(ph):
            for x in range(pw):
                if prows[y][x] != brows[y // n][x // n]:
                    raise Bad(f"{argv[1]}: pixel ({x}, {y}) is {prows[y][x]}, "
                              f"{argv[2]} has {brows[y // n][x // n]}")
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (Bad, OSError, zlib.error, struct.error) as e:
        print(f"FAILED: {e}", file=sys.stderr)
        sys.exit(1)
