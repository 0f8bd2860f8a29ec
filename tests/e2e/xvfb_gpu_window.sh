#!/usr/bin/env bash
# Usage: xvfb_gpu_window.sh <tablefog>
# The real window under openbox with the HAL device on OpenGL (TABLEFOG_GPU=force, llvmpipe
# through GLX): the frame and the menu bar reach the screen from the GPU, a menu opens over
# it, Alt+Enter goes to full screen and back. The animation paused (Space) and captured (F12)
# in the same frames by a run on the processor: the screen holds its frame within the GPU
# tolerance. Exit 77 (skipped) without the X tools.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb-lib.sh"
bin=$1
xvfb_need xdotool import convert python3
xvfb_start --size 1280x1024x24
xvfb_workdir out
xvfb_show_on_failure "$out/stderr.txt" "$out/cpu_stderr.txt"
mkdir -p "$out/cpu" "$out/gpu"
printf '60 key SPACE\n120 key F12\n' >"$out/script.txt"
captured() { [ -s "$1/Screen00.bmp" ]; }

# The processor's picture of the paused frame.
xvfb_launch env TABLEFOG_DISPLAY=sdl TABLEFOG_GPU=off TABLEFOG_INPUT="$out/script.txt" "$bin" \
  CAPTURE_DIR="$out/cpu" >"$out/cpu_stderr.txt" 2>&1
xvfb_window win '^D3DOssivela$'
xvfb_until 60 captured "$out/cpu" || xvfb_fail "the processor run captured nothing"
sleep 0.5
xdotool key Escape
xvfb_wait_exit 30 || xvfb_fail "Escape did not end the processor run"

cd "$out"
xvfb_launch env TABLEFOG_DISPLAY=sdl TABLEFOG_GPU=force TABLEFOG_MSGBOX=ok TABLEFOG_INPUT="$out/script.txt" "$bin" \
  CAPTURE_DIR="$out/gpu" >"$out/stderr.txt" 2>&1
xvfb_window win '^D3DOssivela$'
xdotool windowfocus --sync "$win" >/dev/null 2>&1 || true
xvfb_until 60 captured "$out/gpu" || xvfb_fail "the GPU run captured nothing"
sleep 1
grep -q "the HAL device draws through OpenGL on" "$out/stderr.txt" || xvfb_fail "the HAL device is not on OpenGL"
xvfb_geometry "$win"
import -window root "$out/paused.png"
convert "$out/paused.png" "$out/paused.ppm"
# The client area is the window's bottom part, as large as the capture.
python3 - "$out/paused.ppm" "$X" "$Y" "$HEIGHT" "$out/cpu/Screen00.bmp" "$out/gpu/Screen00.bmp" <<'PY' ||
import struct, sys
def ppm(path):
    d = open(path, "rb").read()
    parts = d.split(maxsplit=4)
    return int(parts[1]), int(parts[2]), parts[4]
def bmp(path):
    d = open(path, "rb").read()
    off = struct.unpack("<I", d[10:14])[0]
    w, h = struct.unpack("<ii", d[18:26])
    row = (w * 3 + 3) & ~3
    return w, h, lambda x, y: (d[off + row * (h - 1 - y) + 3 * x + 2], d[off + row * (h - 1 - y) + 3 * x + 1],
                               d[off + row * (h - 1 - y) + 3 * x])
sw, sh, screen = ppm(sys.argv[1])
x0, y0, wh = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
ok = True
for name, path in (("processor run's capture", sys.argv[5]), ("own capture", sys.argv[6])):
    w, h, at = bmp(path)
    top = y0 + wh - h
    n = one = four = sixteen = 0
    for y in range(h):
        for x in range(w):
            i = ((top + y) * sw + x0 + x) * 3
            diff = max(abs(screen[i + c] - at(x, y)[c]) for c in range(3))
            n += 1
            one += diff <= 1
            four += diff > 4
            sixteen += diff > 16
    print("screen against the %s (%dx%d): %.3f %% within one step, %.3f %% more than 4 off, %.3f %% more than 16"
          % (name, w, h, 100.0 * one / n, 100.0 * four / n, 100.0 * sixteen / n))
    ok = ok and one >= 0.985 * n and four <= 0.002 * n and sixteen <= 0.0005 * n
sys.exit(0 if ok else 1)
PY
  xvfb_fail "the screen is not the paused frame within the GPU tolerance"
# The frame: a picture, not a flat or black area; the bar: light grey with dark text.
spread() { convert "$out/$1" -crop "$2" +repage -colorspace gray -format '%[fx:standard_deviation]' info:; }
import -window root "$out/window.png"
sd=$(spread window.png "$((WIDTH - 40))x$((HEIGHT - 80))+$((X + 20))+$((Y + 60))")
awk -v s="$sd" 'BEGIN { exit !(s > 0.02) }' || xvfb_fail "the client area is flat (sd $sd)"
bar=$(spread window.png "200x12+$((X + 2))+$((Y + 2))")
awk -v s="$bar" 'BEGIN { exit !(s > 0.05) }' || xvfb_fail "no menu bar text on screen (sd $bar)"
# A menu opened with F10 and Down: a pop-up window of its own over the frame, the bar still
# drawn over the GPU's frame while the menu loop holds the program.
xdotool key F10 Down
xvfb_window popup '^File$'
sleep 0.5
import -window root "$out/menu.png"
xvfb_geometry "$popup"
sd=$(spread menu.png "${WIDTH}x${HEIGHT}+${X}+${Y}")
awk -v s="$sd" 'BEGIN { exit !(s > 0.05) }' || xvfb_fail "the pop-up shows no items (sd $sd)"
xvfb_geometry "$win"
sd=$(spread menu.png "$((WIDTH / 2))x$((HEIGHT / 2))+$((X + WIDTH / 2 - 20))+$((Y + HEIGHT / 2 - 20))")
awk -v s="$sd" 'BEGIN { exit !(s > 0.02) }' || xvfb_fail "the frame is gone while the menu is open (sd $sd)"
bar=$(spread menu.png "200x12+$((X + 2))+$((Y + 2))")
awk -v s="$bar" 'BEGIN { exit !(s > 0.05) }' || xvfb_fail "no menu bar while the menu is open (sd $bar)"
xdotool key Escape
sleep 0.5
kill -0 "$XVFB_APP" 2>/dev/null || xvfb_fail "the run ended when the menu closed"
xdotool key alt+Return
sleep 3
import -window root "$out/full.png"
sd=$(spread full.png "1200x900+40+60")
awk -v s="$sd" 'BEGIN { exit !(s > 0.02) }' || xvfb_fail "full screen shows no frame (sd $sd)"
xdotool key alt+Return
sleep 3
import -window root "$out/back.png"
xvfb_window win '^D3DOssivela$'
xvfb_geometry "$win"
sd=$(spread back.png "$((WIDTH - 40))x$((HEIGHT - 80))+$((X + 20))+$((Y + 60))")
awk -v s="$sd" 'BEGIN { exit !(s > 0.02) }' || xvfb_fail "the window shows no frame after full screen (sd $sd)"
# A maximise: the device is made again in the window's context, and the frame fills it.
if command -v wmctrl >/dev/null 2>&1; then
  wmctrl -i -r "$win" -b add,maximized_vert,maximized_horz
  sleep 3
  xvfb_geometry "$win"
  import -window root "$out/max.png"
  sd=$(spread max.png "$((WIDTH - 40))x$((HEIGHT - 80))+$((X + 20))+$((Y + 60))")
  awk -v s="$sd" 'BEGIN { exit !(s > 0.02) }' || xvfb_fail "the maximised window shows no frame (sd $sd)"
  corner=$(spread max.png "60x60+$((X + WIDTH - 70))+$((Y + HEIGHT - 70))")
  awk -v s="$corner" 'BEGIN { exit !(s > 0.005) }' || xvfb_fail "the maximised frame does not reach the corner"
  grep -c "the HAL device draws through OpenGL" "$out/stderr.txt" | grep -q '^1$' ||
    xvfb_fail "the device left OpenGL"
fi
xdotool key Escape
xvfb_wait_exit 60 || xvfb_fail "Escape did not end the run"
[ "$XVFB_STATUS" -eq 0 ] || xvfb_fail "exit status $XVFB_STATUS, expected 0"
# Minimised and restored, then a display change (surfaces lost and restored): the window
# presents from the GPU again, its paused frame on screen as its own capture has it.
mkdir -p "$out/after"
printf '40 minimise\n70 restore\n100 display 1024 768 32\n130 key SPACE\n190 key F12\n' >"$out/losses.txt"
xvfb_launch env TABLEFOG_DISPLAY=sdl TABLEFOG_GPU=force TABLEFOG_INPUT="$out/losses.txt" "$bin" \
  CAPTURE_DIR="$out/after" >"$out/stderr.txt" 2>&1
xvfb_window win '^D3DOssivela$'
xvfb_until 90 captured "$out/after" || xvfb_fail "the run after minimise, restore and a display change captured nothing"
sleep 1
grep -q "draws on the processor" "$out/stderr.txt" && xvfb_fail "the HAL device left OpenGL"
xvfb_geometry "$win"
import -window root "$out/after.png"
convert "$out/after.png" -depth 8 "$out/after.ppm"
python3 - "$out/after.ppm" "$X" "$Y" "$HEIGHT" "$out/after/Screen00.bmp" <<'PY' ||
import struct, sys
d = open(sys.argv[1], "rb").read()
parts = d.split(maxsplit=4)
sw, screen = int(parts[1]), parts[4]
x0, y0, wh = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
b = open(sys.argv[5], "rb").read()
off = struct.unpack("<I", b[10:14])[0]
w, h = struct.unpack("<ii", b[18:26])
row = (w * 3 + 3) & ~3
top = y0 + wh - h
n = same = 0
for y in range(h):
    for x in range(w):
        p = off + row * (h - 1 - y) + 3 * x
        i = ((top + y) * sw + x0 + x) * 3
        n += 1
        same += tuple(screen[i:i + 3]) == (b[p + 2], b[p + 1], b[p])
print("after minimise, restore and a display change: %.3f %% of pixels as captured" % (100.0 * same / n))
sys.exit(0 if same == n else 1)
PY
  xvfb_fail "the window does not show its frame after minimise, restore and a display change"
xdotool key Escape
xvfb_wait_exit 60 || xvfb_fail "Escape did not end the run after the losses"

# Full screen at 16 bits: the 565 frame scaled twice (640x480 on 1280x1024, aspect kept) and
# widened by bit replication, as the processor's present widens it, exactly.
mkdir -p "$out/gpu16"
xvfb_launch env TABLEFOG_DISPLAY=sdl TABLEFOG_GPU=force TABLEFOG_INPUT="$out/script.txt" "$bin" FULLSCREEN BPP=16 \
  WIDTH=640 HEIGHT=480 CAPTURE_DIR="$out/gpu16" >"$out/stderr.txt" 2>&1
xvfb_until 60 captured "$out/gpu16" || xvfb_fail "the 16-bit full-screen run captured nothing"
sleep 1
import -window root "$out/full16.png"
convert "$out/full16.png" -depth 8 "$out/full16.ppm"
python3 - "$out/full16.ppm" "$out/gpu16/Screen00.bmp" <<'PY' || xvfb_fail "the 16-bit frame is not on screen as the processor widens it"
import struct, sys
d = open(sys.argv[1], "rb").read()
parts = d.split(maxsplit=4)
sw, sh, screen = int(parts[1]), int(parts[2]), parts[4]
b = open(sys.argv[2], "rb").read()
off = struct.unpack("<I", b[10:14])[0]
w, h = struct.unpack("<ii", b[18:26])
row = (w * 3 + 3) & ~3
k = min(sw // w, sh // h)
x0, y0 = (sw - w * k) // 2, (sh - h * k) // 2
# The capture keeps each channel's top bits; the screen shows them widened.
def widen(v, bits):
    c = v >> (8 - bits)
    return (c << (8 - bits)) | (c >> (2 * bits - 8))
n = same = 0
for y in range(h):
    for x in range(w):
        p = off + row * (h - 1 - y) + 3 * x
        want = (widen(b[p + 2], 5), widen(b[p + 1], 6), widen(b[p], 5))
        i = ((y0 + k * y) * sw + x0 + k * x) * 3
        n += 1
        same += tuple(screen[i:i + 3]) == want
print("16-bit full screen: %.3f %% of pixels the capture widened by bit replication" % (100.0 * same / n))
sys.exit(0 if same == n else 1)
PY
xdotool key Escape
xvfb_wait_exit 60 || xvfb_fail "Escape did not end the 16-bit run"
echo "GPU window: frame sd $sd, bar sd $bar"
exit 0
