"""Headless Chromium driven through its DevTools protocol over --remote-debugging-pipe.

The browser reads commands on its fd 3 and writes answers and events on its fd 4, each message
JSON ended by a NUL byte, so no websocket library is needed. One page is opened and attached
with a flat session; the caller evaluates script in it, presses keys and reads what the page
wrote to its console. The browser's whole process tree is killed on close, whatever happened.

    with Browser() as b:
        page = b.open(url)
        result = page.wait_for("window.tablefogResult", timeout=120)
"""
import fcntl
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time

CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    # A page that runs for minutes in the background must not be slowed down.
    "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
    "--disable-backgrounding-occluded-windows",
    "--remote-debugging-pipe",
]

# name: (key, code, windowsVirtualKeyCode, text). The page reads key and code; the virtual key
# code is what the browser would put in keyCode.
KEYS = {
    "Escape": ("Escape", "Escape", 27, ""),
    "Enter": ("Enter", "Enter", 13, "\r"),
    "Tab": ("Tab", "Tab", 9, ""),
    "Space": (" ", "Space", 32, " "),
    "Left": ("ArrowLeft", "ArrowLeft", 37, ""),
    "Up": ("ArrowUp", "ArrowUp", 38, ""),
    "Right": ("ArrowRight", "ArrowRight", 39, ""),
    "Down": ("ArrowDown", "ArrowDown", 40, ""),
    "Alt": ("Alt", "AltLeft", 18, ""),
    **{f"F{n}": (f"F{n}", f"F{n}", 111 + n, "") for n in range(1, 13)},
    **{c: (c.lower(), f"Key{c}", ord(c), c.lower()) for c in "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    **{d: (d, f"Digit{d}", ord(d), d) for d in "0123456789"},
}


class BrowserError(Exception):
    pass


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Page:
    """An attached page: its session, what it logged, and the calls a test makes on it."""

    def __init__(self, browser, session):
        self.browser = browser
        self.session = session

    def send(self, method, params=None, timeout=30):
        return self.browser.send(method, params, session=self.session, timeout=timeout)

    def evaluate(self, expression, timeout=30):
        """The expression's value (JSON-able values only; undefined is None)."""
        answer = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True},
                           timeout=timeout)
        if "exceptionDetails" in answer:
            d = answer["exceptionDetails"]
            text = d.get("exception", {}).get("description") or d.get("text", "")
            raise BrowserError(f"evaluating {expression!r} threw: {text}")
        return answer["result"].get("value")

    def wait_for(self, expression, timeout, poll=0.1, what=None):
        """Polls until the expression's value is truthy and returns it; BrowserError after
        timeout seconds, or as soon as the page crashes."""
        deadline = time.monotonic() + timeout
        while True:
            self.browser.check_alive()
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() >= deadline:
                raise BrowserError(f"waited {timeout:g} s for {what or expression}, in vain")
            time.sleep(poll)

    def press(self, name):
        """Presses and releases a key of KEYS, as a person at the keyboard does."""
        if name not in KEYS:
            raise BrowserError(f"no key named {name!r}; known: {', '.join(KEYS)}")
        key, code, vk, text = KEYS[name]
        common = {"key": key, "code": code, "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk}
        down = {"type": "keyDown", "text": text, "unmodifiedText": text} if text else {"type": "rawKeyDown"}
        self.send("Input.dispatchKeyEvent", {**common, **down})
        self.send("Input.dispatchKeyEvent", {**common, "type": "keyUp"})

    def click(self, x, y):
        """A left click at (x, y) of the page, as a person's mouse gives it."""
        common = {"x": x, "y": y, "button": "left", "clickCount": 1}
        self.send("Input.dispatchMouseEvent", {**common, "type": "mousePressed"})
        self.send("Input.dispatchMouseEvent", {**common, "type": "mouseReleased"})

    def move(self, x, y):
        """The mouse moved to (x, y) of the page, no button down."""
        self.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y, "button": "none"})

    def log(self):
        return self.browser.console_lines(self.session)


class Browser:
    def __init__(self, chromium=None, width=800, height=600):
        self.chromium = chromium or find_chromium()
        if not self.chromium:
            raise BrowserError("no chromium on PATH")
        self.size = (width, height)
        self.proc = None
        self.home = None
        self._next_id = 0
        self._answers = {}
        self._console = []  # (session, line)
        self._crashed = None
        self._cond = threading.Condition()
        self._reader = None
        self._to_browser = None
        self.downloads = []  # suggested names of the downloads that completed

    # -- life ---------------------------------------------------------------------------------

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self):
        self.home = tempfile.mkdtemp(prefix="tfbrowser")
        self.download_dir = os.path.join(self.home, "downloads")
        os.mkdir(self.download_dir)
        # The pipe ends go above the descriptors the shell maps them to, so that moving one
        # onto fd 3 or 4 cannot overwrite the other.
        cmd_r, cmd_w = os.pipe()
        res_r, res_w = os.pipe()
        child_in = fcntl.fcntl(cmd_r, fcntl.F_DUPFD, 10)
        child_out = fcntl.fcntl(res_w, fcntl.F_DUPFD, 10)
        os.close(cmd_r)
        os.close(res_w)
        shell = f'exec "$@" 3<&{child_in} 4>&{child_out} {child_in}<&- {child_out}>&-'
        args = [self.chromium, *CHROMIUM_FLAGS, f"--user-data-dir={self.home}",
                f"--window-size={self.size[0]},{self.size[1]}", "about:blank"]
        self.stderr_path = os.path.join(self.home, "chromium.log")
        with open(self.stderr_path, "wb") as err:
            try:
                self.proc = subprocess.Popen(["bash", "-c", shell, "bash", *args], pass_fds=(child_in, child_out),
                                             stdin=subprocess.DEVNULL, stdout=err, stderr=err,
                                             start_new_session=True)
            finally:
                os.close(child_in)
                os.close(child_out)
        self._to_browser = os.fdopen(cmd_w, "wb", buffering=0)
        self._reader = threading.Thread(target=self._read, args=(res_r,), daemon=True)
        self._reader.start()
        try:
            self.send("Browser.getVersion", timeout=60)
        except BrowserError as e:
            said = self.stderr_tail()
            self.close()
            raise BrowserError(f"chromium did not start: {e}\n{said}") from None

    def close(self):
        """Ends the browser and every process it started, then removes its profile."""
        if self.proc is not None:
            if self.proc.poll() is None:
                try:
                    self.send("Browser.close", timeout=5)
                except BrowserError:
                    pass
                try:
                    self.proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    pass
            self._kill_group(signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
            self._kill_group(signal.SIGKILL)
            self.proc.wait()
            self._kill_strays()
            self.proc = None
        if self._to_browser is not None:
            try:
                self._to_browser.close()
            except OSError:
                pass
            self._to_browser = None
        if self._reader is not None:
            self._reader.join(timeout=5)
            self._reader = None
        if self.home:
            shutil.rmtree(self.home, ignore_errors=True)
            self.home = None

    def _kill_group(self, sig):
        try:
            os.killpg(self.proc.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass

    def _kill_strays(self):
        """Helpers that left the process group still name the profile folder on their command
        line: they are killed by their ids."""
        mark = f"--user-data-dir={self.home}".encode()
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if mark in f.read().split(b"\0"):
                        os.kill(int(pid), signal.SIGKILL)
            except (OSError, ProcessLookupError):
                pass

    def stderr_tail(self, lines=20):
        """The end of what chromium printed, less its complaints of a machine without a session
        bus or a GPU, which it prints on every start."""
        noise = ("dbus", "vkCreateInstance", "VulkanError", "on_device_model")
        try:
            with open(self.stderr_path, errors="replace") as f:
                kept = [line for line in f if line.strip() and not any(n in line for n in noise)]
            return "".join(kept[-lines:])
        except (OSError, AttributeError):
            return ""

    # -- protocol -----------------------------------------------------------------------------

    def _read(self, fd):
        pending = b""
        with os.fdopen(fd, "rb", buffering=0) as f:
            while True:
                chunk = f.read(1 << 16)
                if not chunk:
                    break
                pending += chunk
                *messages, pending = pending.split(b"\0")
                for m in messages:
                    self._dispatch(json.loads(m))
        with self._cond:
            self._crashed = self._crashed or "the browser closed its end of the pipe"
            self._cond.notify_all()

    def _dispatch(self, msg):
        with self._cond:
            if "id" in msg:
                self._answers[msg["id"]] = msg
            else:
                line = _event_line(msg)
                if line is not None:
                    self._console.append((msg.get("sessionId"), line))
                    del self._console[:-500]
                method = msg.get("method", "")
                if method in ("Inspector.targetCrashed", "Target.targetCrashed"):
                    self._crashed = "the page crashed"
                elif method == "Browser.downloadProgress" and msg["params"].get("state") == "completed":
                    self.downloads.append(msg["params"].get("guid"))
                elif method == "Browser.downloadWillBegin":
                    self._console.append((None, f"download: {msg['params'].get('suggestedFilename')}"))
            self._cond.notify_all()

    def send(self, method, params=None, session=None, timeout=30):
        with self._cond:
            self._next_id += 1
            ident = self._next_id
        msg = {"id": ident, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        try:
            self._to_browser.write(json.dumps(msg).encode() + b"\0")
        except (OSError, AttributeError) as e:
            raise BrowserError(f"{method}: cannot write to the browser ({e})") from None
        deadline = time.monotonic() + timeout
        with self._cond:
            while ident not in self._answers:
                left = deadline - time.monotonic()
                if self._crashed and "closed" in self._crashed:
                    raise BrowserError(f"{method}: {self._crashed}")
                if left <= 0:
                    raise BrowserError(f"{method}: no answer in {timeout:g} s")
                self._cond.wait(left)
            answer = self._answers.pop(ident)
        if "error" in answer:
            raise BrowserError(f"{method}: {answer['error'].get('message')}")
        return answer.get("result", {})

    def check_alive(self):
        with self._cond:
            if self._crashed:
                raise BrowserError(self._crashed)

    def console_lines(self, session=None):
        with self._cond:
            return [line for s, line in self._console if session is None or s in (session, None)]

    # -- pages --------------------------------------------------------------------------------

    def open(self, url, screen=None):
        """A new page, attached and focused, with its console and downloads followed, navigated
        to url; with screen (width, height), the page and the screen it reports are that size
        (headless, the screen is otherwise 800x600 whatever the window)."""
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        page = Page(self, session)
        page.send("Runtime.enable")
        page.send("Page.enable")
        page.send("Emulation.setFocusEmulationEnabled", {"enabled": True})
        if screen:
            page.send("Emulation.setDeviceMetricsOverride",
                      {"width": screen[0], "height": screen[1], "deviceScaleFactor": 1, "mobile": False,
                       "screenWidth": screen[0], "screenHeight": screen[1]})
        self.send("Browser.setDownloadBehavior",
                  {"behavior": "allow", "downloadPath": self.download_dir, "eventsEnabled": True})
        page.send("Page.bringToFront")
        answer = page.send("Page.navigate", {"url": url})
        if answer.get("errorText"):
            raise BrowserError(f"loading {url}: {answer['errorText']}")
        return page


def _event_line(msg):
    """The text of a console call or an uncaught exception; None for other events."""
    method, p = msg.get("method"), msg.get("params", {})
    if method == "Runtime.consoleAPICalled":
        words = []
        for a in p.get("args", []):
            v = a.get("value", a.get("description", a.get("type")))
            words.append(v if isinstance(v, str) else json.dumps(v))
        return f"console.{p.get('type')}: " + " ".join(words)
    if method == "Runtime.exceptionThrown":
        d = p.get("exceptionDetails", {})
        return "exception: " + (d.get("exception", {}).get("description") or d.get("text", ""))
    if method == "Log.entryAdded":
        e = p.get("entry", {})
        return f"{e.get('source')}.{e.get('level')}: {e.get('text')}"
    return None
