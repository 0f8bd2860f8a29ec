#!/usr/bin/env python3
"""The browser test's own parts, on a page of their own: the server's headers and what it
stores or refuses, and the browser driver's keys, isolation and clean end. No web build needed;
the browser cases are skipped without chromium."""
import json
import os
import shutil
import signal
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, find_chromium  # noqa: E402
from serve import Background, Store  # noqa: E402

PAGE = """<!doctype html><html><body><script>
window.keys = [];
for (const type of ['keydown', 'keyup'])
  document.addEventListener(type, e => window.keys.push([type, e.key, e.code, e.keyCode]));
window.isolated = crossOriginIsolated;
console.log('page loaded');
</script></body></html>
"""


def request(url, data=None, method=None, headers=None):
    """(status, headers, body) of a request, errors included."""
    req = urllib.request.Request(url, data=data, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=10) as r:
            return r.status, r.headers, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read()


class Site(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tfsite")
        self.addCleanup(shutil.rmtree, self.root, True)
        for name, body in (("index.html", PAGE), ("a.js", "1;"), ("a.wasm", "\0asm"), ("a.worker.js", "2;")):
            with open(os.path.join(self.root, name), "w") as f:
                f.write(body)
        self.store = Store(os.path.join(self.root, "posted"))

    def serve(self, isolation=True, store=True):
        server = Background(self.root, isolation=isolation, store=self.store if store else None)
        server.__enter__()
        self.addCleanup(server.__exit__, None, None, None)
        return server.url


# What a page sees of a real keyboard's keys: key, code and keyCode.
KEYBOARD = [
    ("Space", [" ", "Space", 32]), ("Left", ["ArrowLeft", "ArrowLeft", 37]), ("Up", ["ArrowUp", "ArrowUp", 38]),
    ("Right", ["ArrowRight", "ArrowRight", 39]), ("Down", ["ArrowDown", "ArrowDown", 40]),
    ("Enter", ["Enter", "Enter", 13]), ("Escape", ["Escape", "Escape", 27]), ("Tab", ["Tab", "Tab", 9]),
    ("F1", ["F1", "F1", 112]), ("F2", ["F2", "F2", 113]), ("F12", ["F12", "F12", 123]),
    ("I", ["i", "KeyI", 73]), ("V", ["v", "KeyV", 86]), ("7", ["7", "Digit7", 55]),
]


class ServerTest(Site):
    def test_types_isolation_and_no_caching(self):
        for isolation in (True, False):
            url = self.serve(isolation)
            for name, mime in (("index.html", "text/html"), ("a.js", "text/javascript"),
                               ("a.worker.js", "text/javascript"), ("a.wasm", "application/wasm")):
                with self.subTest(name=name, isolation=isolation):
                    status, headers, _ = request(url + name)
                    self.assertEqual(status, 200)
                    self.assertEqual(headers["Content-Type"].split(";")[0], mime)
                    self.assertEqual(headers["Cache-Control"], "no-store")
                    self.assertEqual(headers["Cross-Origin-Opener-Policy"], "same-origin" if isolation else None)
                    self.assertEqual(headers["Cross-Origin-Embedder-Policy"], "require-corp" if isolation else None)

    def test_posted_files_and_report_are_stored_report_last(self):
        url = self.serve()
        data = bytes(range(256)) * 10
        status, _, _ = request(url + "file/Screen00.bmp", data, headers={"Content-Type": "application/octet-stream"})
        self.assertEqual(status, 200)
        self.assertFalse(self.store.reported.is_set())
        report = {"exit_code": 555, "files": ["Screen00.bmp"]}
        status, _, _ = request(url + "report", json.dumps(report).encode())
        self.assertEqual(status, 200)
        self.assertTrue(self.store.reported.is_set())
        self.assertEqual(self.store.report, report)
        self.assertEqual(self.store.files, ["Screen00.bmp"])
        with open(os.path.join(self.store.folder, "Screen00.bmp"), "rb") as f:
            self.assertEqual(f.read(), data)
        with open(os.path.join(self.store.folder, "report.json")) as f:
            self.assertEqual(json.load(f), report)

    def test_bad_posts_are_refused_and_nothing_is_written(self):
        url = self.serve()
        cases = [
            ("file/..", 400), ("file/.", 400), ("file/", 400), ("file/a%2Fb", 400), ("file/a/b", 400),
            ("file/..%2Fescaped", 400), ("file/%2e%2e", 400), ("file/sp%20ace", 400), ("file/a\\b", 400),
            ("report", 400),  # not JSON
            ("elsewhere", 404),
        ]
        for path, code in cases:
            with self.subTest(path=path):
                status, _, _ = request(url + path, b"{not json", method="POST")
                self.assertEqual(status, code)
        self.assertEqual(self.store.files, [])
        self.assertFalse(self.store.reported.is_set())
        self.assertEqual(os.listdir(self.store.folder), [])
        self.assertFalse(os.path.exists(os.path.join(self.root, "escaped")))

    def test_without_a_store_posts_are_refused(self):
        url = self.serve(store=False)
        status, _, _ = request(url + "file/Screen00.bmp", b"x", method="POST")
        self.assertEqual(status, 404)
        self.assertEqual(os.listdir(self.store.folder), [])


@unittest.skipUnless(find_chromium(), "no chromium")
class BrowserTest(Site):
    def test_keys_arrive_as_a_keyboard_sends_them(self):
        url = self.serve()
        with Browser() as b:
            page = b.open(url + "index.html")
            page.wait_for("document.readyState == 'complete'", 30)
            for name, _ in KEYBOARD:
                page.press(name)
            keys = page.evaluate("window.keys")
        expected = []
        for _, seen in KEYBOARD:
            expected += [["keydown", *seen], ["keyup", *seen]]
        self.assertEqual(keys, expected)

    def test_isolation_follows_the_headers_and_console_is_read(self):
        for isolation in (True, False):
            with self.subTest(isolation=isolation):
                url = self.serve(isolation)
                with Browser() as b:
                    page = b.open(url + "index.html")
                    page.wait_for("document.readyState == 'complete'", 30)
                    self.assertEqual(page.evaluate("window.isolated"), isolation)
                    self.assertIn("console.log: page loaded", page.log())

    def test_close_leaves_no_process_and_no_profile(self):
        # A browser that answers, and one stopped dead, which neither answers nor reads its pipe.
        url = self.serve()
        for stopped in (False, True):
            with self.subTest(stopped=stopped):
                b = Browser()
                b.start()
                home = b.home
                b.open(url + "index.html").wait_for("document.readyState == 'complete'", 30)
                self.assertGreater(len(processes_naming(home)), 1, "chromium runs as several processes")
                if stopped:
                    os.kill(b.proc.pid, signal.SIGSTOP)
                b.close()
                deadline = time.monotonic() + 5
                while processes_naming(home) and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertEqual(processes_naming(home), [])
                self.assertFalse(os.path.exists(home))


def processes_naming(folder):
    """Live processes with folder on their command line (zombies have none)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if folder.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


if __name__ == "__main__":
    unittest.main(verbosity=2)
