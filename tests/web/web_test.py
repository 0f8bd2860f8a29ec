#!/usr/bin/env python3
"""The web build in a real browser, against the native binary of the same checkout.

Serves the web build's folder, loads the page in headless Chromium and checks what the program
did there against a native headless run made in the same test run:
  frame200_threads     cross-origin isolated (the threaded build): exit code 555 after 210
                       frames, one capture, byte for byte the native capture of frame 200
  frame200_one_thread  the same without isolation, so the one-thread build
  canvas               what the page shows: after a short run the canvas holds, pixel for
                       pixel, the last frame the native run presented
  menu                 File > Screen capture chosen with the mouse on the page's menu bar, then
                       with Alt, Down and Enter: two captures, and Esc ends the program
  menu_escape          Alt, Down, then Esc closes the drop-down and Esc the bar; the program
                       runs on until a third Esc
  menu_mouse           the pointer on the page's menus: over another title it opens that one,
                       over an item it lights it, a click on the picture closes the menus and
                       the program runs on, a click on the open title closes them too
  page                 at 1920x1080 the picture is shown x2, crisp, centred, the key help under
                       it; File offers Exit without Alt+F4; Tab's frame rate on the page; a box
                       over the picture; after Esc a button starts the same run again
  page_sizes           WIDTH=1600 HEIGHT=900 shown at that size; a page smaller than the
                       picture shows it smoothly smaller, aspect kept
  keys                 pause, the next fog table, density up, the next page, F12 and Esc pressed
                       through the DevTools protocol: exit code 0, one capture whose page title
                       and readout line are, as text masks, those of a native run given the
                       same keys through an input script

Usage: web_test.py --web DIR --native TABLEFOG [--case NAME]... [--keep]
Prints one line a case and closes with "N passed, N failed"; exit code 1 when a case failed.
"""
import argparse
import base64
import hashlib
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, BrowserError, find_chromium  # noqa: E402
from serve import Background, Store  # noqa: E402

AUTOKILL_STATUS = 555
PAGE_TIMEOUT = 300  # seconds for a whole run in the browser, loading included
FIRST_FRAME_TIMEOUT = 120  # seconds from loading the page to its first frame
STALL_TIMEOUT = 60  # seconds without a new frame before a running page counts as stopped


class Failure(Exception):
    pass


# ------------------------------------------------------------------------------------------
# Pictures

def read_bmp(data):
    """(width, height, rows top-down of blue, green, red bytes) of a 24-bit bitmap."""
    if data[:2] != b"BM" or len(data) < 54:
        raise Failure(f"not a bitmap ({len(data)} bytes, starting {data[:2]!r})")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bpp = struct.unpack_from("<iiHH", data, 18)
    if bpp != 24:
        raise Failure(f"a {bpp}-bit bitmap, expected 24-bit")
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        src = y if height < 0 else abs(height) - 1 - y
        row = data[offset + src * stride: offset + src * stride + width * 3]
        rows.append(row)
    return width, abs(height), rows


# On a 640 x 480 target the page's title text sits 7 pixels below 1 % of the height, glyphs
# 0.6 x 27 high; the readout's one line 6 pixels below 93 %, glyphs 0.5 x 27 high. Both are
# drawn in the text windows' yellow, 0xFFFF30. Only pixels a glyph covers whole have exactly that
# colour: the blended edges take some of the animated scene behind the window, so they are left
# out, and what is left does not depend on the frame.
PAGE_TOP = 4.8
BANDS = {
    "title": (PAGE_TOP + 7, 0.6 * 27),
    "readout": (93.0 * 4.8 + 6 + 1, 0.5 * 27 - 2),
}
TEXT_BGR = bytes((0x30, 0xFF, 0xFF))


def text_mask(picture, band):
    """The pixels of a band of rows in the text's own colour, as a set of (x, y)."""
    width, height, rows = picture
    top, size = BANDS[band]
    mask = set()
    for y in range(int(math.ceil(top)), min(height, int(top + size))):
        row = rows[y]
        x = row.find(TEXT_BGR)
        while x >= 0:
            if x % 3 == 0:
                mask.add((x // 3, y))
            x = row.find(TEXT_BGR, x + 1)
    return mask


def describe_mask_difference(band, web, native):
    diff = sorted(web ^ native, key=lambda p: (p[1], p[0]))
    where = f", the first at x {diff[0][0]}, y {diff[0][1]}" if diff else ""
    return (f"the {band}'s text pixels: expected the native run's {len(native)}, came {len(web)} "
            f"in the browser; {len(diff)} differ{where}")


# ------------------------------------------------------------------------------------------
# Runs

class Run:
    """What one run of the program left: exit code, log, captures by name, frames presented."""

    def __init__(self, status, log, captures, frames=None, report=None):
        self.status = status
        self.log = log
        self.captures = captures  # {name: bytes}
        self.frames = frames
        self.report = report

    def log_tail(self, lines=12):
        tail = self.log.rstrip("\n").splitlines()[-lines:]
        return "\n".join("    | " + line for line in tail) or "    | (empty)"


def run_native(binary, words, work, script=None, frames_dir=None):
    """tablefog headless with the vertical blank off, in a folder of its own under work; with
    frames_dir, every frame it presents is written there (frame00000.bmp, ...)."""
    folder = tempfile.mkdtemp(prefix="native", dir=work)
    env = dict(os.environ, TABLEFOG_DISPLAY="headless", TABLEFOG_VBLANK="off")
    if frames_dir:
        env["TABLEFOG_HEADLESS_FRAMES"] = frames_dir
    env.pop("TABLEFOG_MACHINE", None)
    if script is not None:
        env["TABLEFOG_INPUT"] = os.path.join(folder, "input.txt")
        with open(env["TABLEFOG_INPUT"], "w") as f:
            f.write(script)
    # The capture folder's path ends at a space or a hyphen on the command line; the process
    # runs inside it anyway, so such a path still captures there.
    argv = [binary] + ([f"CAPTURE_DIR={folder}"] if not any(c in folder for c in " -") else []) + words
    proc = subprocess.run(argv, cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=300)
    captures = {}
    for name in sorted(os.listdir(folder)):
        if name.startswith("Screen") and name.endswith(".bmp"):
            with open(os.path.join(folder, name), "rb") as f:
                captures[name] = f.read()
    log = proc.stderr.decode(errors="replace")
    return Run(proc.returncode, log, captures)


def page_url(base, params):
    return base + "index.html?" + "&".join(
        urllib.parse.quote(k, safe="_") + ("" if v is None else "=" + urllib.parse.quote(str(v), safe=""))
        for k, v in params)


class WebRun:
    """The page served from web_dir on a server of its own, in a browser of its own; what the
    page POSTs lands in a folder under work."""

    def __init__(self, web_dir, work, isolation, chromium=None, size=(800, 600)):
        self.store = Store(tempfile.mkdtemp(prefix="posted", dir=work))
        self.server = Background(web_dir, isolation=isolation, store=self.store)
        self.browser = Browser(chromium, *size)
        self.screen = size if size != (800, 600) else None
        self.page = None

    def __enter__(self):
        self.server.__enter__()
        try:
            self.browser.start()
        except BaseException:
            self.server.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        try:
            self.browser.close()
        finally:
            self.server.__exit__(*exc)

    def open(self, params):
        self.page = self.browser.open(page_url(self.server.url, params), screen=self.screen)
        return self.page

    def frames(self):
        return self.page.evaluate("window.tablefogFrames") or 0

    def wait_frames(self, n, timeout=60):
        self.page.wait_for(f"(window.tablefogFrames || 0) >= {n} || window.tablefogResult", timeout,
                           what=f"frame {n}")
        if self.page.evaluate("window.tablefogResult"):
            raise Failure(f"the program ended before frame {n}")

    def finish(self, timeout=PAGE_TIMEOUT):
        """The run as the page reported it, once it also came by POST (captures first)."""
        result = self._wait_result(timeout)
        if not self.store.reported.wait(30):
            raise Failure("the page set window.tablefogResult but POSTed no /report within 30 s "
                          f"(files POSTed: {self.store.files})")
        captures = {}
        for name in self.store.files:
            with open(os.path.join(self.store.folder, name), "rb") as f:
                captures[name] = f.read()
        return Run(result.get("exit_code"), result.get("log") or "", captures, result.get("frames"), result)

    def _wait_result(self, timeout):
        """window.tablefogResult; a Failure as soon as the frames stop coming (an aborted or hung
        program sets no result), or after timeout seconds in all."""
        start = last_change = time.monotonic()
        last = None
        while True:
            self.browser.check_alive()
            state = self.page.evaluate("[window.tablefogResult || null, window.tablefogFrames || 0]")
            if state[0]:
                return state[0]
            now = time.monotonic()
            if state[1] != last:
                last, last_change = state[1], now
            stall = FIRST_FRAME_TIMEOUT if not last else STALL_TIMEOUT
            if now - last_change > stall:
                raise Failure(f"no window.tablefogResult, and no new frame for {stall} s (frames: {last})")
            if now - start > timeout:
                raise Failure(f"no window.tablefogResult after {timeout} s (frames: {last})")
            time.sleep(0.1)

    def diagnostics(self):
        """What the page and the browser said, for a failure message."""
        lines = []
        try:
            frames = self.frames()
            lines.append(f"    frames presented so far: {frames}")
        except BrowserError as e:
            lines.append(f"    the page does not answer: {e}")
        for line in self.browser.console_lines()[-12:]:
            lines.append("    console | " + line[:300])
        said = self.browser.stderr_tail(8).rstrip()
        if said:
            lines += ["    chromium | " + line for line in said.splitlines()]
        return "\n".join(lines)


def expect(what, expected, came, run=None):
    if expected != came:
        tail = f"\n  the page's log ends:\n{run.log_tail()}" if run is not None else ""
        raise Failure(f"{what}: expected {expected!r}, came {came!r}{tail}")


def check_report(run, web):
    """The POSTed report says what window.tablefogResult says, and every file it names came."""
    posted = web.store.report
    for key in ("exit_code", "frames", "threads", "files"):
        expect(f"the POSTed report's {key}", run.report.get(key), posted.get(key), run)
    expect("the capture files POSTed before /report", sorted(run.report.get("files") or []),
           sorted(web.store.files), run)


def check_download(web, name, data):
    """A capture also starts a download of its bitmap for a person."""
    path = os.path.join(web.browser.download_dir, name)
    deadline = time.monotonic() + 15
    while not (os.path.exists(path) and os.path.getsize(path) == len(data)) and time.monotonic() < deadline:
        time.sleep(0.2)
    if not os.path.exists(path):
        got = sorted(os.listdir(web.browser.download_dir))
        raise Failure(f"the capture's download: expected a file {name}, came {got or 'nothing'}")
    with open(path, "rb") as f:
        if f.read() != data:
            raise Failure(f"the downloaded {name} differs from the capture the page POSTed")


def compare_bytes(what, expected, came, run):
    if expected == came:
        return
    first = next((i for i, (a, b) in enumerate(zip(expected, came)) if a != b), min(len(expected), len(came)))
    differing = 0
    if len(expected) == len(came) and len(expected) > 54:
        differing = sum(1 for i in range(54, len(expected), 3) if expected[i:i + 3] != came[i:i + 3])
    raise Failure(
        f"{what}: expected the native capture ({len(expected)} bytes, md5 {hashlib.md5(expected).hexdigest()}), "
        f"came {len(came)} bytes, md5 {hashlib.md5(came).hexdigest()}; the first difference at byte {first}"
        + (f", {differing} pixels differ" if differing else "") + f"\n  the page's log ends:\n{run.log_tail()}")


# ------------------------------------------------------------------------------------------
# Cases

FRAME200_WORDS = [("AUTOKILL_TIME", 210), ("CAPTURE", 200)]


def case_frame200(ctx, isolation):
    native = ctx.native_frame200()
    with WebRun(ctx.web, ctx.work, isolation, ctx.chromium) as web:
        web.open(FRAME200_WORDS + [("TABLEFOG_VBLANK", "off"), ("tf_report", 1)])
        try:
            run = web.finish()
        except (Failure, BrowserError) as e:
            raise Failure(f"{e}\n{web.diagnostics()}") from None
        expect("the exit code", AUTOKILL_STATUS, run.status, run)
        if not isinstance(run.frames, int) or run.frames < 210:
            expect("frames presented (at least 210)", ">= 210", run.frames, run)
        expect("threads", isolation, run.report.get("threads"), run)
        expect("the captures", ["Screen00.bmp"], sorted(run.captures), run)
        check_report(run, web)
        compare_bytes("frame 200", native.captures["Screen00.bmp"], run.captures["Screen00.bmp"], run)
        check_download(web, "Screen00.bmp", run.captures["Screen00.bmp"])
    return f"exit {run.status}, {run.frames} frames, threads {run.report.get('threads')}, " \
           f"{run.report.get('elapsed_ms', 0) / 1000:.1f} s, frame 200 equal to the native capture"


# The canvas's pixels as rows top-down of blue, green, red bytes, as read_bmp gives them.
CANVAS_PIXELS = """(() => {
  const c = document.getElementById('tf-canvas');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let s = '';
  for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i + 2], d[i + 1], d[i]);
  return [c.width, c.height, btoa(s)];
})()"""


def case_canvas(ctx):
    frames_dir = tempfile.mkdtemp(prefix="frames", dir=ctx.work)
    native = run_native(ctx.native, ["AUTOKILL_TIME=3"], ctx.work, frames_dir=frames_dir)
    expect("the native run's exit code (555 & 0xFF)", AUTOKILL_STATUS & 0xFF, native.status, native)
    shown = sorted(os.listdir(frames_dir))
    if not shown:
        raise Failure("the native run presented no frame")
    with open(os.path.join(frames_dir, shown[-1]), "rb") as f:
        width, height, rows = read_bmp(f.read())
    with WebRun(ctx.web, ctx.work, True, ctx.chromium) as web:
        web.open([("AUTOKILL_TIME", 3), ("TABLEFOG_VBLANK", "off"), ("tf_report", 1)])
        try:
            run = web.finish()
            w, h, pixels = web.page.evaluate(CANVAS_PIXELS)
        except (Failure, BrowserError) as e:
            raise Failure(f"{e}\n{web.diagnostics()}") from None
        expect("the frames presented", len(shown), run.frames, run)
        expect("the canvas's size", (width, height), (w, h), run)
        compare_bytes(f"the canvas after the last frame ({shown[-1]} of the native run)", b"".join(rows),
                      base64.b64decode(pixels), run)
    return f"{w}x{h}, as the native run's {shown[-1]}"


def centre_of(page, selector):
    at = page.evaluate(f"""(() => {{
      const e = document.querySelector({selector!r});
      if (!e) return null;
      const r = e.getBoundingClientRect();
      return [r.x + r.width / 2, r.y + r.height / 2];
    }})()""")
    if not at:
        raise Failure(f"nothing on the page matches {selector}")
    return at


OPEN_POPUP = "(document.getElementById('tf-popup') || {}).textContent"
SELECTED_TITLE = "(document.querySelector('.tf-top.tf-open') || {}).textContent"


def case_menu(ctx):
    with WebRun(ctx.web, ctx.work, True, ctx.chromium) as web:
        web.open([("TABLEFOG_VBLANK", "off"), ("tf_report", 1)])
        try:
            web.wait_frames(3, timeout=120)
            bar = web.page.evaluate("document.getElementById('tf-bar').textContent")
            expect("the menu bar", "FileDevicesBufferingModes", bar)
            web.page.click(*centre_of(web.page, ".tf-top[data-index='0']"))
            items = web.page.wait_for(OPEN_POPUP, 10, what="the File menu")
            if not items.startswith("Screen captureF12"):
                raise Failure(f"the File menu reads {items!r}, expected Screen capture with F12 first")
            web.page.click(*centre_of(web.page, "#tf-popup .tf-item"))
            web.page.wait_for("Module.tf.files['Screen00.bmp']", 30, what="the capture chosen with the mouse")
            if web.page.evaluate("!!document.getElementById('tf-popup')"):
                raise Failure("the menu stayed open after its item was chosen")
            web.page.press("Alt")
            web.page.wait_for(SELECTED_TITLE, 10, what="File selected by Alt")
            web.page.press("Down")
            web.page.wait_for(OPEN_POPUP, 10, what="the File menu dropped by Down")
            web.page.press("Enter")
            web.page.wait_for("Module.tf.files['Screen01.bmp']", 30, what="the capture chosen with the keys")
            web.wait_frames(web.frames() + 2)
            web.page.press("Escape")
            run = web.finish()
        except (Failure, BrowserError) as e:
            raise Failure(f"{e}\n{web.diagnostics()}") from None
        expect("the exit code", 0, run.status, run)
        expect("the captures", ["Screen00.bmp", "Screen01.bmp"], sorted(run.captures), run)
        check_report(run, web)
    return f"two captures through the menu, exit 0 after {run.frames} frames"


def case_menu_escape(ctx):
    """Esc in a menu closes one level: the drop-down, then the bar's selection; only then does
    an Esc reach the program."""
    with WebRun(ctx.web, ctx.work, True, ctx.chromium) as web:
        web.open([("TABLEFOG_VBLANK", "off"), ("tf_report", 1)])
        try:
            web.wait_frames(3, timeout=120)
            web.page.press("Alt")
            expect("the title Alt selects", "File", web.page.wait_for(SELECTED_TITLE, 10, what="File selected"))
            expect("a drop-down after Alt", None, web.page.evaluate(OPEN_POPUP))
            web.page.press("Down")
            web.page.wait_for(OPEN_POPUP, 10, what="the File menu dropped by Down")
            web.page.press("Escape")
            web.page.wait_for("!document.getElementById('tf-popup')", 10, what="the drop-down closed by Esc")
            expect("the title selected after the first Esc", "File", web.page.evaluate(SELECTED_TITLE))
            web.page.press("Escape")
            web.page.wait_for("!Module.tf.menu && !document.querySelector('.tf-top.tf-open')", 10,
                              what="the bar left by the second Esc")
            web.wait_frames(web.frames() + 5)  # raises when the program ended
            web.page.press("Escape")
            run = web.finish()
        except (Failure, BrowserError) as e:
            raise Failure(f"{e}\n{web.diagnostics()}") from None
        expect("the exit code", 0, run.status, run)
    return f"two Esc closed the menu, the third ended the run after {run.frames} frames"


HOT_ITEM = "(() => { const p = document.getElementById('tf-popup'); const r = p && p.querySelector('.tf-hot'); " \
           "return r ? Array.from(p.children).indexOf(r) + ':' + r.textContent : ''; })()"


def case_menu_mouse(ctx):
    """The page hands the pointer to the program's menu loop, which decides: what it lights and
    opens the page shows, and a click off the menus closes them without reaching the program."""
    with WebRun(ctx.web, ctx.work, True, ctx.chromium) as web:
        web.open([("TABLEFOG_VBLANK", "off"), ("tf_report", 1)])
        try:
            web.wait_frames(3, timeout=120)
            web.page.click(*centre_of(web.page, ".tf-top[data-index='0']"))
            web.page.wait_for(OPEN_POPUP, 10, what="the File menu")
            web.page.move(*centre_of(web.page, ".tf-top[data-index='1']"))
            web.page.wait_for(f"{SELECTED_TITLE} === 'Devices'", 10, what="Devices opened by the pointer")
            items = web.page.wait_for(OPEN_POPUP, 10, what="the Devices menu")
            if items.startswith("Screen capture"):
                raise Failure(f"the File menu stayed open over Devices: {items!r}")
            expect("the lit item before the pointer reached one", "", web.page.evaluate(HOT_ITEM))
            web.page.move(*centre_of(web.page, "#tf-popup .tf-item"))
            hot = web.page.wait_for(HOT_ITEM, 10, what="the item under the pointer lit")
            if not hot.startswith("0:"):
                raise Failure(f"the pointer is on the first item, the lit one is {hot!r}")
            web.page.move(*centre_of(web.page, "#tf-canvas"))
            web.page.wait_for(f"{HOT_ITEM} === ''", 10, what="no item lit off the menu")
            web.page.click(*centre_of(web.page, "#tf-canvas"))
            web.page.wait_for("!Module.tf.menu && !document.getElementById('tf-popup')", 10,
                              what="the menus closed by a click on the picture")
            web.wait_frames(web.frames() + 5)  # raises when the program ended
            web.page.click(*centre_of(web.page, ".tf-top[data-index='0']"))
            web.page.wait_for(OPEN_POPUP, 10, what="the File menu again")
            web.page.click(*centre_of(web.page, ".tf-top[data-index='0']"))
            web.page.wait_for("!Module.tf.menu && !document.getElementById('tf-popup')", 10,
                              what="the menus closed by a click on the open title")
            web.wait_frames(web.frames() + 5)
            web.page.press("Escape")
            run = web.finish()
        except (Failure, BrowserError) as e:
            raise Failure(f"{e}\n{web.diagnostics()}") from None
        expect("the exit code", 0, run.status, run)
        expect("the captures", [], sorted(run.captures), run)
    return f"opened, lit and closed by the pointer, exit 0 after {run.frames} frames"


# Where the page put things: the picture, the notes under it, the page's room, the scale.
PAGE_GEOMETRY = """(() => {
  const box = (id) => { const r = document.getElementById(id).getBoundingClientRect();
                        return [r.left, r.top, r.width, r.height]; };
  const c = document.getElementById('tf-canvas');
  return {canvas: box('tf-canvas'), notes: box('tf-help'), bar: box('tf-bar'),
          size: [c.width, c.height], page: [innerWidth, innerHeight],
          rendering: getComputedStyle(c).imageRendering};
})()"""


def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def check_fit(g, want_scale, want_rendering):
    (x, y, w, h), (cw, ch), (pw, ph) = g["canvas"], g["size"], g["page"]
    expect("the picture's scale", want_scale, (round(w / cw, 3), round(h / ch, 3)))
    expect("the picture's image-rendering", want_rendering, g["rendering"])
    if abs(x + w / 2 - pw / 2) > 1:
        raise Failure(f"the picture spans x {x:.0f} to {x + w:.0f} on a page {pw} wide: not centred")
    if overlap(g["canvas"], g["notes"]) or overlap(g["bar"], g["notes"]):
        raise Failure(f"the key help {g['notes']} lies over the picture {g['canvas']} or its bar {g['bar']}")
    for what, r in (("picture", g["canvas"]), ("key help", g["notes"])):
        if r[0] < 0 or r[1] < 0 or r[0] + r[2] > pw or r[1] + r[3] > ph:
            raise Failure(f"the {what} {r} reaches beyond the page ({pw}x{ph})")


def case_page(ctx):
    """At 1920x1080 the 640x480 picture is shown twice as large, crisp and centred, with the key
    help under it; the File menu offers Exit without Alt+F4; Tab's status line shows its frame
    rate on the page; a box stands over the picture; after Esc a button starts the same run
    again."""
    with WebRun(ctx.web, ctx.work, True, ctx.chromium, size=(1920, 1080)) as web:
        web.open([("TABLEFOG_VBLANK", "off"), ("tf_report", 1)])
        try:
            web.wait_frames(3, timeout=120)
            g = web.page.evaluate(PAGE_GEOMETRY)
            expect("the picture's size", [640, 480], g["size"])
            check_fit(g, (2.0, 2.0), "pixelated")
            web.page.click(*centre_of(web.page, ".tf-top[data-index='0']"))
            items = web.page.wait_for(OPEN_POPUP, 10, what="the File menu")
            if "Exit" not in items or "Alt+F4" in items:
                raise Failure(f"the File menu reads {items!r}: Exit without Alt+F4 expected")
            web.page.press("Escape")
            web.page.press("Escape")
            web.page.wait_for("!Module.tf.menu", 10, what="the menu closed")
            web.page.press("Tab")
            rate = web.page.wait_for("!document.getElementById('tf-rate').hidden && "
                                     "document.getElementById('tf-rate').textContent", 10, what="the frame rate")
            if not re.match(r"^-?\d+ fps \u00b7 640x480x32", rate):
                raise Failure(f"the page's frame rate reads {rate!r}")
            box = web.page.evaluate("""(() => {
              Module.tf.dialogOpen('A test box', 'tablefog', false);
              const d = document.getElementById('tf-dialog').getBoundingClientRect();
              const c = document.getElementById('tf-canvas').getBoundingClientRect();
              document.getElementById('tf-dialog').close();
              return [d.left + d.width / 2 - (c.left + c.width / 2), d.top + d.height / 2 - (c.top + c.height / 2)];
            })()""")
            if abs(box[0]) > 2 or abs(box[1]) > 2:
                raise Failure(f"the box's centre lies {box} px from the picture's")
            web.page.press("Escape")
            run = web.finish()
            expect("the exit code", 0, run.status, run)
            web.page.wait_for("!document.getElementById('tf-again').hidden", 10, what="the start-again button")
            search = web.page.evaluate("location.search")
            web.page.click(*centre_of(web.page, "#tf-again"))
            web.page.wait_for("!window.tablefogResult && (window.tablefogFrames || 0) >= 3", 120,
                              what="the run started again")
            expect("the parameters of the run started again", search, web.page.evaluate("location.search"))
        except (Failure, BrowserError) as e:
            raise Failure(f"{e}\n{web.diagnostics()}") from None
    return f"640x480 shown at x2 centred, rate {rate!r}, box over the picture, started again"


def case_page_sizes(ctx):
    """WIDTH/HEIGHT give the picture's size on the page; a page smaller than the picture shows
    it smoothly smaller."""
    said = []
    with WebRun(ctx.web, ctx.work, True, ctx.chromium, size=(1920, 1080)) as web:
        web.open([("WIDTH", 1600), ("HEIGHT", 900), ("TABLEFOG_VBLANK", "off")])
        try:
            web.wait_frames(3, timeout=120)
            g = web.page.evaluate(PAGE_GEOMETRY)
            expect("the picture's size for WIDTH=1600 HEIGHT=900", [1600, 900], g["size"])
            check_fit(g, (1.0, 1.0), "pixelated")
            said.append("1600x900 at its size")
        except (Failure, BrowserError) as e:
            raise Failure(f"{e}\n{web.diagnostics()}") from None
    with WebRun(ctx.web, ctx.work, True, ctx.chromium, size=(800, 500)) as web:
        web.open([("TABLEFOG_VBLANK", "off")])
        try:
            web.wait_frames(3, timeout=120)
            g = web.page.evaluate(PAGE_GEOMETRY)
            (x, y, w, h), (cw, ch) = g["canvas"], g["size"]
            if not w < cw or abs(w / cw - h / ch) > 0.01:
                raise Failure(f"on a page {g['page']} the {cw}x{ch} picture is shown {w:.0f}x{h:.0f}")
            check_fit(g, (round(w / cw, 3), round(h / ch, 3)), "auto")
            said.append(f"{cw}x{ch} at {w:.0f}x{h:.0f} on {g['page'][0]}x{g['page'][1]}")
        except (Failure, BrowserError) as e:
            raise Failure(f"{e}\n{web.diagnostics()}") from None
    return ", ".join(said)


# Keys pressed through the DevTools protocol, and the same keys in the native input script: the
# animation paused first, so that nothing after it depends on when a key came; the next fog
# table (which resets the density), the density up twice, the next page.
KEY_STEPS = ["Space", "Right", "Up", "Up", "F2"]
SCRIPT_NAMES = {"Space": "SPACE", "Escape": "ESCAPE"}
FIRST_KEY_FRAME = 6  # the readout's first frames still show its initial line


def keys_script():
    lines = [f"{FIRST_KEY_FRAME - 2} key F12"]  # before the keys: the sanity check's picture
    frame = FIRST_KEY_FRAME
    for key in KEY_STEPS:
        lines.append(f"{frame} key {SCRIPT_NAMES.get(key, key.upper())}")
        frame += 2
    lines += [f"{frame + 2} key F12", f"{frame + 5} key ESCAPE"]
    return "\n".join(lines) + "\n"


def case_keys(ctx):
    native = run_native(ctx.native, [], ctx.work, keys_script())
    expect("the native run's exit code", 0, native.status, native)
    expect("the native run's captures", ["Screen00.bmp", "Screen01.bmp"], sorted(native.captures), native)
    before = read_bmp(native.captures["Screen00.bmp"])
    after = read_bmp(native.captures["Screen01.bmp"])
    for band in BANDS:
        if text_mask(before, band) == text_mask(after, band):
            raise Failure(f"the keys leave the native {band} as it was: this case could tell nothing")
    with WebRun(ctx.web, ctx.work, True, ctx.chromium) as web:
        web.open([("TABLEFOG_VBLANK", "off"), ("tf_report", 1)])
        try:
            web.wait_frames(FIRST_KEY_FRAME, timeout=120)
            for key in KEY_STEPS + ["F12"]:
                web.page.press(key)
                web.wait_frames(web.frames() + 3)
            web.page.press("Escape")
            run = web.finish()
        except (Failure, BrowserError) as e:
            raise Failure(f"{e}\n{web.diagnostics()}") from None
        expect("the exit code", 0, run.status, run)
        expect("the captures", ["Screen00.bmp"], sorted(run.captures), run)
        check_report(run, web)
        picture = read_bmp(run.captures["Screen00.bmp"])
        expect("the capture's size", after[:2], picture[:2], run)
        for band in BANDS:
            web_mask, native_mask = text_mask(picture, band), text_mask(after, band)
            if web_mask != native_mask:
                raise Failure(describe_mask_difference(band, web_mask, native_mask) +
                              f"\n  the page's log ends:\n{run.log_tail()}")
    return f"exit 0 after {run.frames} frames; title and readout as natively " \
           f"({len(text_mask(after, 'title'))} and {len(text_mask(after, 'readout'))} text pixels)"


class Context:
    def __init__(self, web, native, work, chromium):
        self.web = web
        self.native = native
        self.work = work
        self.chromium = chromium
        self._frame200 = None

    def native_frame200(self):
        if self._frame200 is None:
            run = run_native(self.native, [f"{k}={v}" for k, v in FRAME200_WORDS], self.work)
            expect("the native run's exit code (555 & 0xFF)", AUTOKILL_STATUS & 0xFF, run.status, run)
            expect("the native run's captures", ["Screen00.bmp"], sorted(run.captures), run)
            self._frame200 = run
        return self._frame200


CASES = {
    "frame200_threads": lambda ctx: case_frame200(ctx, True),
    "frame200_one_thread": lambda ctx: case_frame200(ctx, False),
    "canvas": case_canvas,
    "menu": case_menu,
    "menu_escape": case_menu_escape,
    "menu_mouse": case_menu_mouse,
    "page": case_page,
    "page_sizes": case_page_sizes,
    "keys": case_keys,
}


def main(argv):
    parser = argparse.ArgumentParser(description="The web build in headless Chromium against the native binary.")
    parser.add_argument("--web", required=True, help="the web build's page folder (build-web/web)")
    parser.add_argument("--native", required=True, help="the native tablefog binary")
    parser.add_argument("--case", action="append", choices=sorted(CASES), help="only these cases")
    parser.add_argument("--chromium", help="the browser (default: chromium on PATH)")
    parser.add_argument("--keep", action="store_true", help="keep the runs' folders, and say where")
    args = parser.parse_args(argv)
    chromium = args.chromium or find_chromium()
    for path, what in ((os.path.join(args.web, "index.html"), "the web build's page"),
                       (args.native, "the native binary"), (chromium, "chromium")):
        if not path or not os.path.exists(path):
            print(f"web_test: no {what} ({path})", file=sys.stderr)
            return 2
    work = tempfile.mkdtemp(prefix="tfweb")
    ctx = Context(os.path.abspath(args.web), os.path.abspath(args.native), work, chromium)
    passed = failed = 0
    try:
        for name in args.case or list(CASES):
            start = time.monotonic()
            try:
                said = CASES[name](ctx)
                passed += 1
                print(f"PASS {name} ({time.monotonic() - start:.0f} s): {said}", flush=True)
            except (Failure, BrowserError, subprocess.TimeoutExpired) as e:
                failed += 1
                print(f"FAIL {name} ({time.monotonic() - start:.0f} s): {e}", flush=True)
            except Exception:
                failed += 1
                print(f"FAIL {name}: the test itself broke:\n{traceback.format_exc()}", flush=True)
    finally:
        if args.keep:
            print(f"runs kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
