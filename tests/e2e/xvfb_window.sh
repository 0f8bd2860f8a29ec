#!/usr/bin/env bash
# The real window on an X server (run under scripts/xvfb-session.sh): runs tablefog on it,
# presses keys through the server (XTEST), captures with F12 before and after the fog key, takes
# a screenshot, and ends the run with Escape. Exit 77 (skipped) when xdotool or python3 is
# missing.
set -u
bin="$1"
for tool in xdotool python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed; the real-window run needs Xvfb, xdotool and python3"
    exit 77
  fi
done

[ -n "${DISPLAY:-}" ] || { echo "FAILED: no DISPLAY; run under scripts/xvfb-session.sh"; exit 1; }

out=$(mktemp -d "${TMPDIR:-/tmp}/tfxvfbXXXXXX")
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT

cd "$out"
# The capture directory is given in lower case: the command line upper-cases it and the
# path layer finds it again without regard to case.
TABLEFOG_DISPLAY=sdl TABLEFOG_MSGBOX=ok TABLEFOG_LOG="$out/log.txt" \
  "$bin" CAPTURE_DIR="$out" >"$out/stderr.txt" 2>&1 &
app=$!

fail() { echo "FAILED: $*"; echo "--- log"; cat "$out/log.txt" 2>/dev/null; exit 1; }
captures() { ls "$out"/Screen*.bmp 2>/dev/null | wc -l; }
# Waits until n captures exist (frames may be slow on a loaded machine).
wait_captures() {
  for _ in $(seq 200); do [ "$(captures)" -ge "$1" ] && return 0; sleep 0.2; done
  fail "capture $1 never came"
}

win=$(xdotool search --sync --onlyvisible --name '^D3DOssivela$' 2>/dev/null | head -n 1)
[ -n "$win" ] || fail "no window named D3DOssivela"
xdotool windowfocus --sync "$win" >/dev/null 2>&1 || true
sleep 1
xdotool key F12
wait_captures 1
xdotool key Right
sleep 1
xdotool key F12
wait_captures 2
import -window root "$out/screen.png" 2>/dev/null || true
xdotool key Escape

status=""
for _ in $(seq 300); do
  if ! kill -0 "$app" 2>/dev/null; then wait "$app"; status=$?; app=""; break; fi
  sleep 0.2
done
[ -n "$status" ] || fail "Escape did not end the run"
[ "$status" -eq 0 ] || fail "exit status $status, expected 0"
grep -q "Screen capture occuring" "$out/log.txt" || fail "F12 did not reach the window"

# After Right the table is EXP at 0.1: on w (the emulated card's HAL device) the background
# keeps about 9 % of its colour instead of about 21 %, so it lies much nearer the fog colour.
python3 - "$out/Screen00.bmp" "$out/Screen01.bmp" <<'PY' || fail "the fog did not thicken after Right"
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
  awk -v s="$sd" 'BEGIN { exit !(s > 0.02) }' || fail "screenshot is flat (sd $sd)"
fi
echo "screenshot: $out/screen.png  captures: $out/Screen00.bmp $out/Screen01.bmp"
exit 0
