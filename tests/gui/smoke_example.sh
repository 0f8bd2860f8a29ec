#!/usr/bin/env bash
# Usage: smoke_example.sh <win32_example> <work folder>
# The example on a private X server without a window manager: a key through the server
# reaches the accelerator, the mouse opens the File menu, a screenshot shows bar, popup and
# client, Esc closes the menu and Alt+F4 the window. Exit 77 (skipped) without the tools.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb-lib.sh"
example=$1
work=$2
xvfb_need xdotool xwininfo import convert
mkdir -p "$work"
log=$work/example.log
shot=$work/menu.png
xvfb_start --no-wm
xvfb_show_on_failure "$log"

xvfb_launch env TABLEFOG_DISPLAY=sdl TABLEFOG_MSGBOX=ok "$example" SECONDS=60 >"$log" 2>&1
xvfb_window win "window example"
sleep 0.5
xvfb_geometry "$win"
[ "$WIDTH" = 480 ] || xvfb_fail "window width $WIDTH, want 480"

# A key through the X server reaches the accelerator.
xdotool key F2
xvfb_until 10 grep -q "win32_example : option off" "$log" || xvfb_fail "F2 did not reach the accelerator"

# The mouse opens the File menu; the screenshot shows the bar, the popup and the client.
xdotool mousemove $((X + 20)) $((Y + 10)) click 1
xvfb_until 10 grep -q "win32_example : menu opened" "$log" || xvfb_fail "clicking the bar did not open the menu"
sleep 0.5
import -window root "$shot" || xvfb_fail "no screenshot"
pixel() { convert "$shot" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
bar=$(pixel $((X + 300)) $((Y + 8)))
popup=$(pixel $((X + 8)) $((Y + 26)))
client=$(pixel $((X + 400)) $((Y + 200)))
[ "$bar" = F0F0F0 ] || xvfb_fail "menu bar pixel is $bar, want F0F0F0 (screenshot $shot)"
[ "$popup" = FCFCFC ] || xvfb_fail "popup pixel is $popup, want FCFCFC (screenshot $shot)"
[ "$client" = 182848 ] || xvfb_fail "client pixel is $client, want 182848 (screenshot $shot)"

# Esc closes the menu without a command; Alt+F4 closes the window the system's way.
xdotool key Escape
xvfb_until 10 grep -q "menu closed" "$log"
xdotool key alt+F4
xvfb_wait_exit 10 || xvfb_fail "Alt+F4 did not close the example"
[ "$XVFB_STATUS" = 0 ] || xvfb_fail "exit code $XVFB_STATUS, want 0"
echo "PASS: window, accelerator key, menu by mouse, screenshot, Alt+F4"
