#!/usr/bin/env bash
# Usage: smoke_example.sh <win32_example> <work folder>, under scripts/xvfb-session.sh --no-wm
set -u
example=$1
work=$2
for tool in xdotool import convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done
mkdir -p "$work"
log=$work/example.log
shot=$work/menu.png

[ -n "${DISPLAY:-}" ] || { echo "FAIL: no DISPLAY; run under scripts/xvfb-session.sh"; exit 1; }
example_pid=""
cleanup() {
  [ -n "$example_pid" ] && kill "$example_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

fail() { echo "FAIL: $*"; echo "--- example output:"; cat "$log"; exit 1; }

TABLEFOG_DISPLAY=sdl TABLEFOG_MSGBOX=ok "$example" SECONDS=60 >"$log" 2>&1 &
example_pid=$!
win=""
for _ in $(seq 300); do  # a loaded machine can take seconds to map a window
  win=$(xdotool search --name "window example" 2>/dev/null | head -1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "the example's window did not appear"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$win")"  # X, Y, WIDTH, HEIGHT
[ "$WIDTH" = 480 ] || fail "window width $WIDTH, want 480"

# A key through the X server reaches the accelerator.
xdotool key F2
for _ in $(seq 100); do grep -q "option off" "$log" && break; sleep 0.1; done
grep -q "win32_example : option off" "$log" || fail "F2 did not reach the accelerator"

# The mouse opens the File menu; the screenshot shows the bar and the popup over the client.
xdotool mousemove $((X + 20)) $((Y + 10)) click 1
for _ in $(seq 100); do grep -q "menu opened" "$log" && break; sleep 0.1; done
grep -q "win32_example : menu opened" "$log" || fail "clicking the bar did not open the menu"
sleep 0.5
import -window root "$shot" || fail "no screenshot"
pixel() { convert "$shot" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
bar=$(pixel $((X + 300)) $((Y + 8)))
popup=$(pixel $((X + 8)) $((Y + 26)))
client=$(pixel $((X + 400)) $((Y + 200)))
[ "$bar" = F0F0F0 ] || fail "menu bar pixel is $bar, want F0F0F0 (screenshot $shot)"
[ "$popup" = FCFCFC ] || fail "popup pixel is $popup, want FCFCFC (screenshot $shot)"
[ "$client" = 182848 ] || fail "client pixel is $client, want 182848 (screenshot $shot)"

# Esc closes the menu without a command; Alt+F4 closes the window the system's way.
xdotool key Escape
for _ in $(seq 100); do grep -q "menu closed" "$log" && break; sleep 0.1; done
xdotool key alt+F4
for _ in $(seq 100); do kill -0 "$example_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$example_pid" 2>/dev/null && fail "Alt+F4 did not close the example"
wait "$example_pid"
rc=$?
example_pid=""
[ "$rc" = 0 ] || fail "exit code $rc, want 0"
echo "PASS: window, accelerator key, menu by mouse, screenshot, Alt+F4"
