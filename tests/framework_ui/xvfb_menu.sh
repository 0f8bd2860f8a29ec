#!/usr/bin/env bash
# Usage: xvfb_menu.sh <framework_ui_window>
# The menu bar of a real window under Xvfb: the mouse opens it, the keyboard walks to Modes,
# the mouse picks 800x600x32, and the window becomes 800 x 600 (the desktop's depth matches).
# Runs under scripts/xvfb-session.sh. Exit 77 (skipped) without xdotool or ImageMagick.
set -u
bin=$1
for tool in xdotool import convert; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed"
    exit 77
  fi
done
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no DISPLAY; run under scripts/xvfb-session.sh"; exit 1; }
out=$(mktemp -d /tmp/tfuixvfbXXXXXX)
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$out"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; echo "--- log"; cat "$out/log.txt" 2>/dev/null; exit 1; }

TABLEFOG_DISPLAY=sdl TABLEFOG_MSGBOX=ok TABLEFOG_LOG="$out/log.txt" "$bin" >"$out/stderr.txt" 2>&1 &
app=$!
win=""
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --name '^D3DTrellin$' 2>/dev/null | head -n 1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "no window named D3DTrellin"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$win")"  # X, Y, WIDTH, HEIGHT
[ "$WIDTH" = 640 ] || fail "window width $WIDTH, want 640"

# The mouse opens the bar on File; three steps right reach Modes.
xdotool mousemove $((X + 20)) $((Y + 10)) click 1
sleep 0.5
xdotool key Right Right Right
sleep 0.5
import -window root "$out/shot.png" || fail "no screenshot"
# The popup hangs under its title: find its left edge on the Full Screen item's row (the bar
# is 20 pixels high, the first item starts 4 pixels into the popup and is 22 high).
row=$((Y + 20 + 4 + 11))
left=$(convert "$out/shot.png" -crop "${WIDTH}x1+${X}+${row}" +repage txt:- |
       grep -i -m1 'FCFCFC' | sed 's/^\([0-9]*\),.*/\1/')
[ -n "$left" ] || fail "the Modes popup is not on the screen"
# Items: Full Screen, a separator (9 high), then the modes deepest and largest first:
# 1024x768x32, 800x600x32, ...
xdotool mousemove $((X + left + 40)) $((Y + 20 + 4 + 22 + 9 + 22 + 11)) click 1
for _ in $(seq 50); do
  [ "$(grep -c 'Initialising D3D' "$out/log.txt" 2>/dev/null)" -ge 2 ] && break
  sleep 0.1
done
[ "$(grep -c 'Initialising D3D' "$out/log.txt")" -ge 2 ] || fail "choosing a mode did not rebuild Direct3D"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" = 800 ] || fail "window width $WIDTH after choosing 800x600x32, want 800"

# Esc is the Exit command.
xdotool key Escape
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "Esc did not end the run"
wait "$app"
rc=$?
app=""
[ "$rc" = 0 ] || fail "exit code $rc, want 0"
echo "PASS: menu opened with the mouse, a mode picked, the window resized, Esc exits with 0"
