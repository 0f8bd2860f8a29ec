#!/usr/bin/env bash
# The real window on an X server: starts Xvfb, runs tablefog on it, presses keys through the
# server, takes a screenshot and checks the run ends by its frame limit.
# Exit 77 (skipped) when Xvfb or xdotool is missing.
set -u
bin="$1"
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed; the real-window run needs Xvfb and xdotool"
    exit 77
  fi
done

out=$(mktemp -d "${TMPDIR:-/tmp}/tfxvfbXXXXXX")
# The first free display number from 90 up.
disp=90
while [ -e "/tmp/.X11-unix/X$disp" ] || [ -e "/tmp/.X$disp-lock" ]; do disp=$((disp + 1)); done
Xvfb ":$disp" -screen 0 1280x1024x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$disp" ] && break; sleep 0.1; done
export DISPLAY=":$disp"

cd "$out"
TABLEFOG_DISPLAY=sdl TABLEFOG_MSGBOX=ok TABLEFOG_LOG="$out/log.txt" \
  "$bin" AUTOKILL_TIME=400 CAPTURE_DIR="$out" >"$out/stderr.txt" 2>&1 &
app=$!

fail() { echo "FAILED: $*"; echo "--- log"; cat "$out/log.txt" 2>/dev/null; kill "$app" 2>/dev/null; exit 1; }

win=$(xdotool search --sync --onlyvisible --name '^D3DOssivela$' 2>/dev/null | head -n 1)
[ -n "$win" ] || fail "no window named D3DOssivela"
sleep 1
# Right (EXP), Up twice, F12 for a capture through the framework, then a screenshot.
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
for key in Right Up Up F12; do
  xdotool key --window "$win" "$key"
  sleep 0.3
done
sleep 0.5
import -window root "$out/screen.png" 2>/dev/null || xwd -root -silent >"$out/screen.xwd"

wait "$app"
status=$?
[ "$status" -eq $((555 & 255)) ] || fail "exit status $status, expected 555 & 255"
grep -q "D3DTrellin AUTOKILL : " "$out/log.txt" || fail "no auto-kill line"
grep -q "Screen capture occuring" "$out/log.txt" || fail "F12 did not reach the window"
[ -s "$out/Screen00.bmp" ] || fail "F12 capture missing"
if [ -s "$out/screen.png" ] && command -v convert >/dev/null 2>&1; then
  # A drawn scene is far from one flat colour.
  sd=$(convert "$out/screen.png" -colorspace gray -format '%[fx:standard_deviation]' info:)
  awk -v s="$sd" 'BEGIN { exit !(s > 0.02) }' || fail "screenshot is flat (sd $sd)"
fi
echo "screenshot: $out/screen.png  capture: $out/Screen00.bmp"
exit 0
