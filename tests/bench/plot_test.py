#!/usr/bin/env python3
"""bench/plot: its refusals leave no file, its chart puts each series where its figures say, and
a real run of both benchmarks writes a PNG that an independent reader decodes.

  plot_test.py <source dir> <build dir>
"""
import os
import subprocess
import sys
import tempfile
import types

SRC, BUILD = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(SRC, "tests", "install"))
import images  # noqa: E402

PLOT = os.path.join(SRC, "bench", "plot")
# bench/plot has no .py name to import by: its source is run as a module of its own.
plot = types.ModuleType("plot")
plot.__file__ = PLOT
with open(PLOT) as source:
    exec(compile(source.read(), PLOT, "exec"), plot.__dict__)

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def run(*args):
    return subprocess.run([sys.executable, PLOT, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


tmp = tempfile.mkdtemp(prefix="tf-plot-test-")
out = os.path.join(tmp, "chart.png")

# Refused before anything runs, with the reason, and no file.
empty_build = os.path.join(tmp, "empty-build")
os.makedirs(os.path.join(empty_build, "bench", "demo"))
os.symlink(os.path.join(BUILD, "bench", "demo", "demo_bench"),
           os.path.join(empty_build, "bench", "demo", "demo_bench"))
for args, text in [
    (["--sizes", "640x480,big"], 'not "640x480,big"'),
    (["--sizes", "0x480"], 'not "0x480"'),
    (["--runs", "0"], "--runs takes"),
    (["--out", os.path.join(tmp, "no-such-folder", "c.png")], "no folder for"),
    (["--build", empty_build, "--sizes", "64x48"], "scripts/install-deps.sh --bench"),
]:
    r = run(*args, "--out", out) if "--out" not in args else run(*args)
    check(r.returncode == 1, f"{args}: exit {r.returncode}, not 1")
    check(text in r.stderr, f"{args}: no {text!r} on stderr: {r.stderr!r}")
    check(not os.path.exists(out), f"{args}: a chart was written")

# The chart's geometry: in each size's column the faster program's marker is the higher one,
# whichever program that is, and a larger figure is drawn higher on the axis.
sizes = [(640, 480), (3840, 2160)]
for ours, llvm in [((300.0, 5.0), (60.0, 4.0)), ((20.0, 1.5), (90.0, 30.0))]:
    fps = {}
    for i, s in enumerate(sizes):
        for cores in (1, 2):
            fps[("ours", s, cores)] = [ours[i]]
            fps[("llvmpipe", s, cores)] = [llvm[i]]
    canvas = plot.chart(fps, sizes, 2)
    chart = os.path.join(tmp, "geometry.png")
    os.umask(0o022)
    plot.write_png(chart, canvas, "test")
    mode = os.stat(chart).st_mode & 0o777
    check(mode == 0o644, f"the chart's mode is {oct(mode)}, not that of a new file (0o644)")
    w, h, rows = images.png(chart)
    check((w, h) == (canvas.width, canvas.height), f"decoded {w}x{h}")

    def marker_rows(colour, column):
        # A marker is a 9-pixel square: a run of at least 7 pixels of the colour in a row.
        found = []
        for y in range(h):
            row = rows[y][max(0, column - 8):column + 9]
            if sum(1 for p in row if p == colour) >= 7:
                found.append(y)
        return found

    for i, s in enumerate(sizes):
        column = round(90 + (i + 0.5) * (w - 30 - 90) / len(sizes))
        blue, orange = marker_rows(plot.OURS, column), marker_rows(plot.LLVMPIPE, column)
        check(blue and orange, f"{s}: markers of both programs in column {column}")
        if blue and orange:
            higher = "ours" if min(blue) < min(orange) else "llvmpipe"
            faster = "ours" if ours[i] > llvm[i] else "llvmpipe"
            check(higher == faster, f"{s}: {higher}'s marker is higher, {faster} is faster")
    top0 = min(marker_rows(plot.OURS, round(90 + 0.5 * (w - 120) / 2)) or [0])
    top1 = min(marker_rows(plot.OURS, round(90 + 1.5 * (w - 120) / 2)) or [0])
    check((top0 < top1) == (ours[0] > ours[1]), f"ours {ours}: markers at rows {top0} and {top1}")

# A real run of both benchmarks, when gl_bench is built.
gl = os.path.join(BUILD, "bench", "gl", "gl_bench")
if not os.access(gl, os.X_OK):
    print(f"skipped: the real run ({gl} is not built: no OSMesa)")
else:
    r = run("--build", BUILD, "--sizes", "96x64,160x120", "--runs", "1", "--frames", "3", "--out", out)
    check(r.returncode == 0, f"real run: exit {r.returncode}: {r.stderr}")
    if r.returncode == 0:
        w, h, rows = images.png(out)
        colours = {p for row in rows for p in row}
        check(plot.OURS in colours and plot.LLVMPIPE in colours, "the real chart shows both programs")
        lines = [line for line in r.stdout.splitlines() if line.startswith("| 96x64") or line.startswith("| 160x120")]
        check(len(lines) == 4, f"the table has a row for each size and core count: {r.stdout}")
        for line in lines:
            cells = [c.strip() for c in line.strip("|").split("|")]
            check(all(float(c) > 0 for c in cells[2:]), f"figures in {line}")
    check(not [f for f in os.listdir(tmp) if f.startswith(".plot-")], "scratch files left")

subprocess.run(["rm", "-rf", tmp])
if failures:
    sys.exit(1)
print("ok")
