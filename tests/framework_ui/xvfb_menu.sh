#!/usr/bin/env bash
# Usage: xvfb_menu.sh <framework_ui_window>
# The menu bar of a real window on a private X server without a window manager: the mouse
# opens it, the keyboard walks to Modes, the mouse picks 800x600x32, and the window becomes
# 800 x 600 (the desktop's depth matches). Exit 77 (skipped) without Xvfb, xdotool or
# ImageMagick.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb-lib.sh"
bin=$1
xvfb_need xdotool xwininfo import convert
xvfb_start --no-wm
xvfb_workdir out
xvfb_show_on_failure "$out/log.txt"

xvfb_launch env TABLEFOG_DISPLAY=sdl TABLEFOG_MSGBOX=ok TABLEFOG_LOG="$out/log.txt" "$bin" >"$out/stderr.txt" 2>&1
xvfb_window win '^D3DTrellin$'
sleep 1
xvfb_geometry "$win"
[ "$WIDTH" = 640 ] || xvfb_fail "window width $WIDTH, want 640"

# The mouse opens the bar on File; three steps right reach Modes.
xdotool mousemove $((X + 20)) $((Y + 10)) click 1
sleep 0.5
xdotool key Right Right Right
sleep 0.5
import -window root "$out/shot.png" || xvfb_fail "no screenshot"
# The popup hangs under its title: find its left edge on the Full Screen item's row (the bar
# is 20 pixels high, the first item starts 4 pixels into the popup and is 22 high).
row=$((Y + 20 + 4 + 11))
left=$(convert "$out/shot.png" -crop "${WIDTH}x1+${X}+${row}" +repage txt:- |
       grep -i -m1 'FCFCFC' | sed 's/^\([0-9]*\),.*/\1/')
[ -n "$left" ] || xvfb_fail "the Modes popup is not on the screen"
# Items: Full Screen, a separator (9 high), then the modes deepest and largest first:
# 1024x768x32, 800x600x32, ...
xdotool mousemove $((X + left + 40)) $((Y + 20 + 4 + 22 + 9 + 22 + 11)) click 1
rebuilt() { [ "$(grep -c 'Initialising D3D' "$out/stderr.txt")" -ge 2 ]; }  # the log's copy comes at the end
xvfb_until 5 rebuilt || xvfb_fail "choosing a mode did not rebuild Direct3D"
sleep 0.5
xvfb_geometry "$win"
[ "$WIDTH" = 800 ] || xvfb_fail "window width $WIDTH after choosing 800x600x32, want 800"

# Esc is the Exit command.
xdotool key Escape
xvfb_wait_exit 5 || xvfb_fail "Esc did not end the run"
[ "$XVFB_STATUS" = 0 ] || xvfb_fail "exit code $XVFB_STATUS, want 0"
echo "PASS: menu opened with the mouse, a mode picked, the window resized, Esc exits with 0"
