#!/usr/bin/env python3
"""Serves the web build's folder for a browser, and takes what the page sends back.

Threads in the page need it cross-origin isolated, so every answer carries
Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: require-corp;
--no-isolation leaves them out, and the page then runs its one-thread build. Nothing is cached:
a rebuilt page is what the next load gets.

With --store DIR the page's POSTs are kept: /report (the run's JSON) as DIR/report.json and
/file/<name> (a capture's bytes) as DIR/<name>. A name of anything but letters, digits, '_',
'.' and '-', or of dots alone, is refused with 400.

Usage: serve.py DIR [--port 8000] [--host 127.0.0.1] [--no-isolation] [--store DIR] [--quiet]
"""
import argparse
import functools
import http.server
import json
import os
import re
import sys
import threading

MAX_POST_BYTES = 64 << 20
FILE_NAME = re.compile(r"[A-Za-z0-9_.-]+")
TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".json": "application/json",
    ".ico": "image/x-icon",
    ".bmp": "image/bmp",
    ".png": "image/png",
}


class Store:
    """What the page POSTed: capture files as they come, then the report, which comes last."""

    def __init__(self, folder):
        self.folder = folder
        self.files = []
        self.report = None
        self.reported = threading.Event()
        self._lock = threading.Lock()
        os.makedirs(folder, exist_ok=True)

    def put_file(self, name, data):
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(data)
        with self._lock:
            self.files.append(name)

    def put_report(self, data):
        report = json.loads(data)  # a page that sends no JSON gets a 400 through ValueError
        with open(os.path.join(self.folder, "report.json"), "wb") as f:
            f.write(data)
        with self._lock:
            self.report = report
        self.reported.set()


def good_file_name(name):
    return bool(FILE_NAME.fullmatch(name)) and name.strip(".") != ""


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES}

    def __init__(self, *args, isolation=True, store=None, quiet=False, **kwargs):
        self.isolation = isolation
        self.store = store
        self.quiet = quiet
        super().__init__(*args, **kwargs)

    def end_headers(self):
        if self.isolation:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        if not self.quiet:
            super().log_message(format, *args)

    def _answer(self, code, text):
        body = (text + "\n").encode()
        self.send_response(code)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        path = self.path.split("?", 1)[0]
        if self.store is None:
            return self._answer(404, "this server keeps nothing (no --store)")
        if path == "/report":
            name = None
        elif path.startswith("/file/"):
            name = path[len("/file/"):]
            if not good_file_name(name):
                return self._answer(400, "a file name is letters, digits, '_', '.' and '-' only")
        else:
            return self._answer(404, "POST goes to /report or /file/<name>")
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            return self._answer(411, "Content-Length needed")
        if length < 0 or length > MAX_POST_BYTES:
            return self._answer(413, f"at most {MAX_POST_BYTES} bytes")
        data = self.rfile.read(length)
        if len(data) != length:
            return self._answer(400, "the body ended early")
        try:
            if name is None:
                self.store.put_report(data)
            else:
                self.store.put_file(name, data)
        except ValueError as e:
            return self._answer(400, f"the report is not JSON: {e}")
        self._answer(200, "stored")


def make_server(root, host="127.0.0.1", port=8000, isolation=True, store=None, quiet=False):
    """A server on (host, port) serving root; port 0 takes a free one (server.server_port)."""
    handler = functools.partial(Handler, directory=root, isolation=isolation, store=store, quiet=quiet)
    server = http.server.ThreadingHTTPServer((host, port), handler)
    server.daemon_threads = True
    return server


class Background:
    """A server on a thread of its own, for the tests and the benchmark: `with Background(...) as s`
    serves at s.url until the block ends."""

    def __init__(self, root, isolation=True, store=None, host="127.0.0.1"):
        self.server = make_server(root, host, 0, isolation, store, quiet=True)
        self.url = f"http://{host}:{self.server.server_port}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


def main(argv):
    parser = argparse.ArgumentParser(description="Serves a folder for the web build of tablefog.")
    parser.add_argument("dir")
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--no-isolation", action="store_true",
                        help="no cross-origin isolation headers: the page runs on one thread")
    parser.add_argument("--store", metavar="DIR", help="keep the page's /report and /file/<name> POSTs here")
    parser.add_argument("--quiet", action="store_true")
    args = parser.parse_args(argv)
    if not os.path.isdir(args.dir):
        print(f"serve.py: no folder {args.dir}", file=sys.stderr)
        return 2
    store = Store(args.store) if args.store else None
    try:
        server = make_server(args.dir, args.host, args.port, not args.no_isolation, store, args.quiet)
    except OSError as e:
        print(f"serve.py: cannot listen on {args.host}:{args.port}: {e.strerror}", file=sys.stderr)
        return 1
    isolated = "not isolated, one thread" if args.no_isolation else "cross-origin isolated"
    print(f"serving {os.path.abspath(args.dir)} on http://{args.host}:{server.server_port}/ ({isolated})",
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
