#!/usr/bin/env bash
# Usage: xvfb_desktop.sh <tablefog> <case>
# What a desktop user does to the real window, on a private X server:
#   modes_menu  the Modes popup of a machine with many modes (taller than the screen) is
#               scrolled with the wheel and its last mode picked with the mouse
#   maximise    the window manager's maximise fills the screen and the picture fills the
#               window
#   shrink      a window made shorter than its menu bar stops at its smallest size
#   pointer     full screen hides the pointer and keeps it on the picture; a menu frees it,
#               closing the menu confines it again
# Exit 77 (skipped) without the tools.
set -u
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../../scripts/xvfb-lib.sh"
bin=$1
case=$2
xvfb_need xdotool xwininfo python3
xvfb_workdir out
xvfb_show_on_failure "$out/log.txt" "$out/stderr.txt"

# Starts tablefog with the given environment and arguments; WIN is its window.
run() {
  xvfb_launch env TABLEFOG_DISPLAY=sdl TABLEFOG_MSGBOX=ok TABLEFOG_LOG="$out/log.txt" "$@" \
    >"$out/stderr.txt" 2>&1
  xvfb_window WIN '^D3DOssivela$'
  sleep 1
}
# The log's copy is put in place when the run ends; while it runs, stderr has the same lines.
set_ups() { grep -c 'Initialising D3D' "$out/stderr.txt" 2>/dev/null; }
at_least_set_ups() { [ "$(set_ups)" -ge "$1" ]; }
quit() {
  xdotool key Escape
  xvfb_wait_exit 20 || xvfb_fail "Escape did not end the run"
  [ "$XVFB_STATUS" = 0 ] || xvfb_fail "exit code $XVFB_STATUS, want 0"
}

case "$case" in
modes_menu)
  xvfb_start
  run env TABLEFOG_MACHINE="$here/../machines/many-modes.json" "$bin"
  xvfb_geometry "$WIN"
  win_bottom=$((Y + HEIGHT))
  # The mouse opens the bar on File; three steps right reach Modes, whose popup is a window
  # of its own named after its title.
  xdotool mousemove $((X + 20)) $((Y + 10)) click 1
  sleep 0.3
  xdotool key Right Right Right
  xvfb_window popup '^Modes$'
  xvfb_geometry "$popup"
  [ $((Y + HEIGHT)) -gt "$win_bottom" ] || xvfb_fail "the popup ends at $((Y + HEIGHT)), inside the window (bottom $win_bottom)"
  screen_h=$(xwininfo -root | awk '/^ *Height:/ {print $2}')
  [ $((Y + HEIGHT)) -le "$screen_h" ] || xvfb_fail "the popup ends at $((Y + HEIGHT)), below the screen ($screen_h)"
  # Sixty items do not fit on the screen: the wheel scrolls to the end, where the last item
  # lies right above the bottom arrow (16 pixels; items are 22 high).
  xdotool mousemove $((X + 40)) $((Y + HEIGHT / 2))
  for _ in $(seq 25); do xdotool click 5; done
  sleep 0.5
  xdotool mousemove $((X + 40)) $((Y + HEIGHT - 16 - 11)) click 1
  # A 16-bit mode on this 32-bit desktop is offered in full screen (answered OK).
  xvfb_until 20 at_least_set_ups 2 || xvfb_fail "choosing the last mode did not set Direct3D up again"
  sleep 1
  xdotool key Tab
  xvfb_until 10 grep -q '^320x200x16 ' "$out/stderr.txt" ||
    xvfb_fail "the status line does not show the last mode, 320x200x16"
  quit
  echo "PASS: the Modes popup reaches beyond the window, scrolls, and its last mode is chosen"
  ;;

maximise)
  xvfb_need wmctrl import convert
  xvfb_start --size 1280x1024x24
  run "$bin"
  xdotool windowactivate --sync "$WIN" >/dev/null 2>&1 || true
  before=$(set_ups)
  wmctrl -i -r "$WIN" -b add,maximized_vert,maximized_horz
  xvfb_until 20 at_least_set_ups $((before + 1)) || xvfb_fail "maximising did not set Direct3D up again"
  sleep 1.5
  xvfb_geometry "$WIN"
  # The largest client is the screen's: maximised, the window fills the work area (the
  # screen less openbox's title bar).
  [ "$WIDTH" = 1280 ] && [ "$HEIGHT" -ge 980 ] || xvfb_fail "maximised to only ${WIDTH}x${HEIGHT} on 1280x1024"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/window.png" ||
    xvfb_fail "no screenshot"
  # The picture reaches every edge of the client area: no black band right or below.
  pixel() { convert "$out/window.png" -format "%[fx:int(255*max(max(p{$1,$2}.r,p{$1,$2}.g),p{$1,$2}.b))]" info:; }
  for spot in "$((WIDTH - 3)) 40" "$((WIDTH - 3)) $((HEIGHT - 3))" "40 $((HEIGHT - 3))" "$((WIDTH / 2)) $((HEIGHT - 3))"; do
    set -- $spot
    [ "$(pixel "$1" "$2")" -gt 40 ] || xvfb_fail "the window is black at ($1, $2): the picture does not fill it"
  done
  quit
  echo "PASS: maximised to ${WIDTH}x${HEIGHT} and filled"
  ;;

shrink)
  # Without a window manager nothing else holds the window to its smallest size.
  xvfb_start --no-wm
  run "$bin"
  xdotool windowsize "$WIN" 300 10
  sleep 1.5
  xvfb_geometry "$WIN"
  [ "$WIDTH" = 300 ] || xvfb_fail "width $WIDTH after sizing to 300, want 300"
  # 128 rows of client below the 20 of the bar; not the largest size, not less.
  [ "$HEIGHT" = 148 ] || xvfb_fail "height $HEIGHT after sizing to 10, want the smallest, 148"
  quit
  echo "PASS: a window made 10 high stops at 300x148"
  ;;

pointer)
  # A screen wider than 4:3: the 640x480 full-screen picture is shown 960 wide, from x 160.
  xvfb_start --size 1280x720x24
  run "$bin"
  cursor_pixels() {
    python3 - <<'PY'
import ctypes, ctypes.util
class Image(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]
x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
fixes = ctypes.CDLL(ctypes.util.find_library("Xfixes"))
x11.XOpenDisplay.restype = ctypes.c_void_p
fixes.XFixesGetCursorImage.restype = ctypes.POINTER(Image)
fixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
image = fixes.XFixesGetCursorImage(x11.XOpenDisplay(None)).contents
print(sum(1 for i in range(image.width * image.height) if image.pixels[i] >> 24))
PY
  }
  # Where the pointer stops when pushed far up and left from the middle of the screen.
  pushed() {
    xdotool mousemove 640 360 mousemove_relative -- -2000 -2000
    sleep 0.3
    eval "$(xdotool getmouselocation --shell)"
  }
  xdotool key alt+Return
  xvfb_until 20 at_least_set_ups 2 || xvfb_fail "Alt+Enter did not set up full screen"
  sleep 1.5
  pushed
  # The client area starts below the menu bar, 20 rows of the frame, 30 on the screen.
  [ "$X" -ge 155 ] && [ "$Y" -ge 25 ] || xvfb_fail "in full screen the pointer reached ($X, $Y), off the picture"
  [ "$(cursor_pixels)" = 0 ] || xvfb_fail "in full screen the pointer is visible"
  xdotool key F10
  sleep 1
  pushed
  [ "$X" -eq 0 ] && [ "$Y" -eq 0 ] || xvfb_fail "with a menu open the pointer stopped at ($X, $Y), not at the corner"
  [ "$(cursor_pixels)" -gt 0 ] || xvfb_fail "with a menu open the pointer is hidden"
  xdotool key Escape
  sleep 1
  pushed
  [ "$X" -ge 155 ] && [ "$Y" -ge 25 ] || xvfb_fail "after the menu the pointer reached ($X, $Y), off the picture"
  [ "$(cursor_pixels)" = 0 ] || xvfb_fail "after the menu the pointer is visible"
  quit
  echo "PASS: full screen hides and confines the pointer, a menu frees it, closing it confines it again"
  ;;

*)
  echo "usage: $0 <tablefog> modes_menu|maximise|shrink|pointer" >&2
  exit 2
  ;;
esac
