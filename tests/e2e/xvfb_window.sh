#!/usr/bin/env bash
# Usage: xvfb_window.sh <tablefog>
# The real window on a private X server (1280x1024, no window manager): runs tablefog on it,
# presses keys through the server (XTEST), captures with F12 before and after the fog key,
# takes a screenshot, and ends the run with Escape. Exit 77 (skipped) when Xvfb, xdotool or
# python3 is missing.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb-lib.sh"
bin=$1
xvfb_need xdotool python3
xvfb_start --no-wm --size 1280x1024x24
xvfb_workdir out keep
xvfb_show_on_failure "$out/log.txt"

cd "$out"
# The capture directory is given in lower case: the command line upper-cases it and the
# path layer finds it again without regard to case.
xvfb_launch env TABLEFOG_DISPLAY=sdl TABLEFOG_MSGBOX=ok TABLEFOG_LOG="$out/log.txt" \
  "$bin" CAPTURE_DIR="$out" >"$out/stderr.txt" 2>&1

captures() { [ "$(ls "$out"/Screen*.bmp 2>/dev/null | wc -l)" -ge "$1" ]; }
xvfb_window win '^D3DOssivela$'
xdotool windowfocus --sync "$win" >/dev/null 2>&1 || true
sleep 1
xdotool key F12
xvfb_until 40 captures 1 || xvfb_fail "capture 1 never came"
xdotool key Right
sleep 1
xdotool key F12
xvfb_until 40 captures 2 || xvfb_fail "capture 2 never came"
import -window root "$out/screen.png" 2>/dev/null || true
xdotool key Escape

xvfb_wait_exit 60 || xvfb_fail "Escape did not end the run"
[ "$XVFB_STATUS" -eq 0 ] || xvfb_fail "exit status $XVFB_STATUS, expected 0"
grep -q "Screen capture occuring" "$out/log.txt" || xvfb_fail "F12 did not reach the window"

# After Right the table is EXP at 0.1: on w (the emulated card's HAL device) the background
# keeps about 9 % of its colour instead of about 21 %, so it lies much nearer the fog colour.
python3 - "$out/Screen00.bmp" "$out/Screen01.bmp" <<'PY' || xvfb_fail "the fog did not thicken after Right"
import struct, sys
def distance(path):
    d = open(path, "rb").read()
    w, h = struct.unpack("<ii", d[18:26]); row = (w * 3 + 3) & ~3; fog = (255, 160, 128)
    pts = [(x, y) for y in range(h // 16, h - h // 16, h // 24) for x in range(w * 7 // 8, w - 2, w // 64)]
    return sum(max(abs(d[54 + row * (h - 1 - y) + 3 * x + c] - fog[c]) for c in range(3)) for x, y in pts) / len(pts)
before, after = distance(sys.argv[1]), distance(sys.argv[2])
print("distance from the fog colour: %.1f before Right, %.1f after" % (before, after))
sys.exit(0 if after < before * 0.7 else 1)
PY
if [ -s "$out/screen.png" ] && command -v convert >/dev/null 2>&1; then
  sd=$(convert "$out/screen.png" -colorspace gray -format '%[fx:standard_deviation]' info:)
  awk -v s="$sd" 'BEGIN { exit !(s > 0.02) }' || xvfb_fail "screenshot is flat (sd $sd)"
fi
echo "screenshot: $out/screen.png  captures: $out/Screen00.bmp $out/Screen01.bmp"
exit 0
