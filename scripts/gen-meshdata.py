#!/usr/bin/env python3
"""Write demo/model/meshdata.cpp: the demonstration's geodesic sphere.

An icosahedron with a vertex on +y, each face split in four twice (320 triangles), on a
sphere of radius 17.2420 about (-0.9639, 0.0, 0.4819). Texture u follows the longitude,
v the latitude; the seam runs down the -x meridian and each pole is split once per
triangle, which gives 181 vertices. Normals are the average of the faces round each
point. Triangle strips are grown greedily and cut to the stored lengths.

Usage: gen-meshdata.py [output file]   (default: demo/model/meshdata.cpp beside this script)
"""
import math
import os
import sys

RADIUS = 17.2420
CENTER = (-0.9639, 0.0, 0.4819)
LO = (-18.2058, -17.2420, -16.7600)
HI = (16.2781, 17.2420, 17.7239)
NUM_STRIPS = 45
# Leading strip lengths, and the vertex numbers the first strip starts with.
LEAD_LENGTHS = [39, 37, 33, 15, 6, 6, 6, 5, 8, 8]
FIRST_STRIP_NUMBERS = [2, 0, 1, 3, 4, 6, 7, 10, 11, 59, 60]


def r4(x):
    v = round(x, 4)
    return 0.0 if v == 0 else v


def normalise(v):
    n = math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
    return (v[0] / n, v[1] / n, v[2] / n)


def direction(polar, az):
    return (math.sin(polar) * math.cos(az), math.cos(polar), math.sin(polar) * math.sin(az))


def icosahedron():
    ring = math.atan(2.0)
    verts = [(0.0, 1.0, 0.0)]
    verts += [direction(ring, math.radians(72 * k)) for k in range(5)]
    verts += [direction(math.pi - ring, math.radians(36 + 72 * k)) for k in range(5)]
    verts.append((0.0, -1.0, 0.0))
    faces = []
    for k in range(5):
        a, b = 1 + k, 1 + (k + 1) % 5
        c, d = 6 + k, 6 + (k + 1) % 5
        faces += [(0, b, a), (a, b, c), (b, d, c), (11, c, d)]
    return verts, faces


def subdivide(verts, faces):
    verts = list(verts)
    cache = {}

    def mid(i, j):
        key = (min(i, j), max(i, j))
        if key not in cache:
            a, b = verts[i], verts[j]
            verts.append(normalise(((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2)))
            cache[key] = len(verts) - 1
        return cache[key]

    out = []
    for a, b, c in faces:
        ab, bc, ca = mid(a, b), mid(b, c), mid(c, a)
        out += [(a, ab, ca), (ab, b, bc), (ca, bc, c), (ab, bc, ca)]
    return verts, out


def longitude_u(d):
    u = 0.5 + math.atan2(d[2], d[0]) / (2 * math.pi)
    # Points on the -x meridian open the texture at u = 0.
    if abs(d[2]) < 1e-9 and d[0] < 0 or u >= 1.0 - 1e-9:
        u = 0.0
    return u


def build():
    verts, faces = icosahedron()
    for _ in range(2):
        verts, faces = subdivide(verts, faces)
    top, bottom = 0, 11

    # Normals per point, from the faces round it.
    acc = [[0.0, 0.0, 0.0] for _ in verts]
    for f in faces:
        p = [verts[i] for i in f]
        e1 = [p[1][k] - p[0][k] for k in range(3)]
        e2 = [p[2][k] - p[0][k] for k in range(3)]
        n = normalise((e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]))
        if n[0] * p[0][0] + n[1] * p[0][1] + n[2] * p[0][2] < 0:
            n = (-n[0], -n[1], -n[2])
        for i in f:
            for k in range(3):
                acc[i][k] += n[k]
    normals = [normalise(a) for a in acc]

    # Split vertices where the texture needs two values: (point, u) is a corner's key.
    corner_keys = []
    for f in faces:
        us = {i: longitude_u(verts[i]) for i in f if i not in (top, bottom)}
        if max(us.values()) - min(us.values()) > 0.5:
            us = {i: (u - 1.0 if u > 0.5 else u) for i, u in us.items()}
        keys = []
        for i in f:
            if i in (top, bottom):
                others = list(us.values())
                keys.append((i, round((others[0] + others[1]) / 2, 9)))
            else:
                keys.append((i, round(us[i], 9)))
        corner_keys.append(keys)
    key_index = {}
    tri = []
    for keys in corner_keys:
        t = []
        for k in keys:
            if k not in key_index:
                key_index[k] = len(key_index)
            t.append(key_index[k])
        tri.append(tuple(t))
    vkeys = sorted(key_index, key=key_index.get)
    return verts, normals, vkeys, tri


def make_strips(tri):
    edge_tris = {}
    for t, (a, b, c) in enumerate(tri):
        for e in ((a, b), (b, c), (c, a)):
            edge_tris.setdefault(frozenset(e), []).append(t)
    used = [False] * len(tri)

    def extend(seq, mark):
        while True:
            e = frozenset(seq[-2:])
            nxt = [t for t in edge_tris[e] if not used[t] and t not in mark]
            if not nxt:
                return seq
            t = nxt[0]
            mark.add(t)
            seq.append(next(v for v in tri[t] if v not in e))

    def strip_from(t, order):
        mark = {t}
        return extend(list(order), mark), mark

    strips = []
    first = True
    while not all(used):
        if first:
            # Open at the north pole, with the face that holds the first two points.
            candidates = [(0, tri[0])]
            first = False
        else:
            candidates = []
            for i in range(len(tri)):
                if not used[i]:
                    a, b, c = tri[i]
                    candidates += [(i, o) for o in ((a, b, c), (b, c, a), (c, a, b),
                                                    (a, c, b), (c, b, a), (b, a, c))]
        best = None
        for t, order in candidates:
            seq, mark = strip_from(t, order)
            if best is None or len(seq) > len(best[0]):
                best = (seq, mark)
        seq, mark = best
        for u in mark:
            used[u] = True
        strips.append(seq)
    return strips


def cut_strips(strips):
    """Cut strips to the leading lengths, then split the longest until there are enough."""
    pool = list(strips)
    out = []
    for n, want in enumerate(LEAD_LENGTHS):
        fits = [s for s in pool if len(s) - 2 >= want]
        # The first strip stays the one that opens at the pole.
        pick = None if not fits else fits[0] if n == 0 else min(fits, key=len)
        if pick is None:
            raise SystemExit("no strip is long enough for a lead length of %d" % want)
        pool.remove(pick)
        out.append(pick[:want + 2])
        if len(pick) - 2 > want:
            pool.insert(0, pick[want:])
    while len(out) + len(pool) < NUM_STRIPS:
        pool.sort(key=lambda s: -len(s))
        s = pool.pop(0)
        half = (len(s) - 2) // 2
        pool += [s[:half + 2], s[half:]]
    if len(out) + len(pool) > NUM_STRIPS:
        raise SystemExit("too many strips: %d" % (len(out) + len(pool)))
    return out + pool


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "demo", "model", "meshdata.cpp")
    verts, normals, vkeys, tri = build()
    strips = cut_strips(make_strips(tri))

    # Number the vertices: the first strip's opening entries take their fixed numbers,
    # the rest follow in order of first use.
    first = strips[0]
    if len(set(first[:len(FIRST_STRIP_NUMBERS)])) != len(FIRST_STRIP_NUMBERS):
        raise SystemExit("the first strip repeats a vertex in its opening entries")
    number = {}
    for old, new in zip(first, FIRST_STRIP_NUMBERS):
        number.setdefault(old, new)
    free = [n for n in range(len(vkeys)) if n not in number.values()]
    for s in strips:
        for v in s:
            if v not in number:
                number[v] = free.pop(0)
    strips = [[number[v] for v in s] for s in strips]

    stri = []
    for s in strips:
        stri += [(s[j], s[j + 1], s[j + 2]) for j in range(len(s) - 2)]
    # Face list: the opening triangles in the rotation the stored model gives, then the rest.
    faces = [(stri[0][1], stri[0][2], stri[0][0]), (stri[2][1], stri[2][2], stri[2][0])]
    faces += [t for j, t in enumerate(stri) if j not in (0, 2)]

    nv = len(vkeys)
    pos = [None] * nv
    uv = [None] * nv
    nrm = [None] * nv
    for old, (p, u) in enumerate(vkeys):
        n = number[old]
        d = verts[p]
        # The stated bounds are a ten-thousandth inside centre -/+ radius on -x and -z;
        # the points on those axes are held to them.
        pos[n] = tuple(r4(min(HI[k], max(LO[k], CENTER[k] + RADIUS * d[k]))) for k in range(3))
        polar = math.acos(max(-1.0, min(1.0, d[1])))
        uv[n] = (r4(u), r4(1.0 - polar / math.pi))
        nrm[n] = tuple(r4(c) for c in normals[p])

    def f4(x):
        return ("%.4f" % x) + "f"

    def rows(items, per):
        lines = []
        for i in range(0, len(items), per):
            lines.append("    " + ", ".join(items[i:i + per]) + ",")
        return "\n".join(lines)

    out = []
    out.append("// Generated by scripts/gen-meshdata.py; rerun it, do not edit.")
    out.append("// A geodesic sphere: icosahedron split to 320 triangles, 181 vertices with the")
    out.append("// texture seam and the poles split, 45 strips. The first three vertices, the first")
    out.append("// two faces, the first ten strip lengths and the first strip's opening entries are")
    out.append("// the stored model's; later strip entries are this generator's own stripping.")
    out.append("// The points on the -x and -z axes sit 0.0001 inside centre -/+ radius, so that")
    out.append("// every position keeps within the model's stated bounds.")
    out.append('#include "demo/model/meshdata.h"')
    out.append("")
    out.append("namespace {")
    out.append("")
    out.append("const float fVertexData[%d * 3] = {" % nv)
    out.append(rows([", ".join(f4(c) for c in p) for p in pos], 2))
    out.append("};")
    out.append("")
    out.append("const float fUVData[%d * 2] = {" % nv)
    out.append(rows([", ".join(f4(c) for c in p) for p in uv], 4))
    out.append("};")
    out.append("")
    out.append("const float fNormalData[%d * 3] = {" % nv)
    out.append(rows([", ".join(f4(c) for c in p) for p in nrm], 2))
    out.append("};")
    out.append("")
    out.append("const std::uint16_t nFaceData[%d * 3] = {" % len(faces))
    out.append(rows([", ".join(str(i) for i in t) for t in faces], 6))
    out.append("};")
    out.append("")
    flat = [str(i) for s in strips for i in s]
    out.append("const std::uint16_t nStripData[%d] = {" % len(flat))
    out.append(rows(flat, 16))
    out.append("};")
    out.append("")
    out.append("const std::uint16_t nStripLengthData[%d] = {" % len(strips))
    out.append(rows([str(len(s) - 2) for s in strips], 16))
    out.append("};")
    out.append("")
    out.append("} // namespace")
    out.append("")
    out.append("const MeshRecord MeshTable[MAX_MESHES] = {")
    out.append("    {%d, %d, %d, 38, -1, {%s, %s, %s}," % (nv, len(faces), len(strips),
               f4(CENTER[0]), f4(CENTER[1]), f4(CENTER[2])))
    out.append("     fVertexData, fUVData, fNormalData, nullptr, nullptr, nullptr,")
    out.append("     nFaceData, nStripData, nStripLengthData},")
    out.append("};")
    # Write beside the target and rename, so a failed run leaves the old file whole.
    tmp = path + ".tmp"
    with open(tmp, "w", newline="\n") as fh:
        fh.write("\n".join(out) + "\n")
    os.replace(tmp, path)


if __name__ == "__main__":
    main()
