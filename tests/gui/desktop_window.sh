#!/usr/bin/env bash
# Usage: desktop_window.sh <tablefog> <case>
# The real window under openbox on a 1920x1080 screen, as a user meets it:
#   menu_escape  a menu opened with F10 and Down: the first Esc closes the drop-down, the
#                second the bar, and only a third reaches the program (which quits)
#   title_click  with a menu open, a click on the window's title bar closes the menu and
#                leaves the window where it was
#   maximise     maximised, the window fills the work area and the picture fills the window
#   drag         a window sized to 1700x950 by the window manager gets that size
#   size_words   WIDTH=1600 HEIGHT=900 give a 1600x900 client, centred on the screen
#   fullscreen_return  a window moved, then Alt+Enter there and back twice, comes back
#                exactly where it was
#   narrow_bar   at 128 wide the menu bar wraps onto a second row, whose Modes opens with the
#                mouse, and the picture starts below it
#   message_box  a message box moved away from the window: the window shows its picture where
#                the box was, not a ghost of the box; Enter answers the box
# Exit 77 (skipped) without the tools.
set -u
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../../scripts/xvfb-lib.sh"
bin=$1
case=$2
xvfb_need xdotool xwininfo
xvfb_workdir out
xvfb_show_on_failure "$out/log.txt" "$out/stderr.txt"

run() {
  xvfb_launch env TABLEFOG_DISPLAY=sdl TABLEFOG_MSGBOX=ok TABLEFOG_LOG="$out/log.txt" "$@" \
    >"$out/stderr.txt" 2>&1
  xvfb_window WIN '^D3DOssivela$'
  xdotool windowactivate --sync "$WIN" >/dev/null 2>&1 || true
  sleep 1
}
alive() { kill -0 "$XVFB_APP" 2>/dev/null; }
popup_shown() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
quit() {
  xdotool key Escape
  xvfb_wait_exit 20 || xvfb_fail "Escape did not end the run"
  [ "$XVFB_STATUS" = 0 ] || xvfb_fail "exit code $XVFB_STATUS, want 0"
}

case "$case" in
menu_escape)
  xvfb_start --size 1920x1080x24
  run "$bin"
  xdotool key F10
  sleep 0.5
  popup_shown '^File$' && xvfb_fail "F10 dropped the File menu; it selects the bar's first title"
  xdotool key Down
  xvfb_until 10 popup_shown '^File$' || xvfb_fail "Down on the bar did not drop the File menu"
  xdotool key Escape
  xvfb_until 10 sh -c "! xdotool search --onlyvisible --name '^File$' >/dev/null 2>&1" ||
    xvfb_fail "the first Esc did not close the drop-down"
  sleep 0.5
  alive || xvfb_fail "the first Esc ended the program"
  xdotool key Escape
  sleep 1
  alive || xvfb_fail "the second Esc ended the program: it leaves the bar"
  quit
  echo "PASS: Esc closes the drop-down, then the bar, then quits"
  ;;

title_click)
  xvfb_start --size 1920x1080x24
  run "$bin"
  xvfb_geometry "$WIN"
  x0=$X y0=$Y
  xdotool mousemove $((X + 20)) $((Y + 10)) click 1
  xvfb_until 10 popup_shown '^File$' || xvfb_fail "clicking File did not open its menu"
  sleep 0.3
  # openbox's title bar lies above the window's own area.
  xdotool mousemove $((X + 300)) $((Y - 8)) click 1
  xvfb_until 10 sh -c "! xdotool search --onlyvisible --name '^File$' >/dev/null 2>&1" ||
    xvfb_fail "a click on the title bar left the menu open"
  sleep 0.5
  xvfb_geometry "$WIN"
  [ "$X" = "$x0" ] && [ "$Y" = "$y0" ] || xvfb_fail "the window moved from ($x0, $y0) to ($X, $Y)"
  alive || xvfb_fail "the program ended"
  # The click outside closed the whole menu: one Esc quits.
  quit
  echo "PASS: a click on the title bar closes the menu"
  ;;

maximise)
  xvfb_need wmctrl import convert
  xvfb_start --size 1920x1080x24
  run "$bin"
  wmctrl -i -r "$WIN" -b add,maximized_vert,maximized_horz
  xvfb_until 20 sh -c "[ \$(grep -c 'Initialising D3D' '$out/stderr.txt') -ge 2 ]" ||
    xvfb_fail "maximising did not set Direct3D up again"
  sleep 1.5
  xvfb_geometry "$WIN"
  [ "$WIDTH" = 1920 ] && [ "$HEIGHT" -ge 1030 ] || xvfb_fail "maximised to only ${WIDTH}x${HEIGHT} on 1920x1080"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/window.png" || xvfb_fail "no screenshot"
  pixel() { convert "$out/window.png" -format "%[fx:int(255*max(max(p{$1,$2}.r,p{$1,$2}.g),p{$1,$2}.b))]" info:; }
  for spot in "$((WIDTH - 3)) 40" "$((WIDTH - 3)) $((HEIGHT - 3))" "1100 $((HEIGHT - 3))" "1500 600"; do
    set -- $spot
    [ "$(pixel "$1" "$2")" -gt 40 ] || xvfb_fail "the window is black at ($1, $2): the picture does not fill it"
  done
  quit
  echo "PASS: maximised to ${WIDTH}x${HEIGHT} and filled"
  ;;

drag)
  xvfb_start --size 1920x1080x24
  run "$bin"
  xdotool windowsize "$WIN" 1700 950
  sleep 1.5
  xvfb_geometry "$WIN"
  [ "$WIDTH" = 1700 ] && [ "$HEIGHT" = 950 ] || xvfb_fail "sized to 1700x950, the window is ${WIDTH}x${HEIGHT}"
  quit
  echo "PASS: sized to 1700x950"
  ;;

size_words)
  xvfb_start --size 1920x1080x24
  run "$bin" WIDTH=1600 HEIGHT=900
  xvfb_geometry "$WIN"
  # The client below the 20 rows of the menu bar.
  [ "$WIDTH" = 1600 ] && [ "$HEIGHT" = 920 ] || xvfb_fail "WIDTH=1600 HEIGHT=900 gave a ${WIDTH}x${HEIGHT} window, want 1600x920"
  [ "$X" -ge 150 ] && [ "$X" -le 170 ] || xvfb_fail "the window starts at x $X, not centred (160)"
  quit
  echo "PASS: WIDTH=1600 HEIGHT=900 give a 1600x900 client at x $X"
  ;;

fullscreen_return)
  xvfb_start --size 1920x1080x24
  run "$bin"
  xdotool windowmove "$WIN" 300 200
  sleep 1
  xvfb_geometry "$WIN"
  x0=$X y0=$Y
  for round in 1 2; do
    xdotool key alt+Return
    xvfb_until 20 sh -c "[ \$(grep -c 'Initialising D3D' '$out/stderr.txt') -ge $((2 * round)) ]" ||
      xvfb_fail "Alt+Enter did not set full screen up"
    sleep 1.5
    xdotool key alt+Return
    xvfb_until 20 sh -c "[ \$(grep -c 'Initialising D3D' '$out/stderr.txt') -ge $((2 * round + 1)) ]" ||
      xvfb_fail "Alt+Enter did not set the window up again"
    sleep 1.5
    xvfb_geometry "$WIN"
    [ "$X" = "$x0" ] && [ "$Y" = "$y0" ] || xvfb_fail "round trip $round: the window came back at ($X, $Y), not ($x0, $y0)"
  done
  quit
  echo "PASS: back at ($X, $Y) after two round trips to full screen"
  ;;

narrow_bar)
  xvfb_need import convert
  xvfb_start --size 1920x1080x24
  run "$bin"
  xdotool windowsize "$WIN" 128 300
  sleep 1.5
  xvfb_geometry "$WIN"
  [ "$WIDTH" = 128 ] || xvfb_fail "sized to 128 wide, the window is $WIDTH"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/narrow.png" || xvfb_fail "no screenshot"
  pixel() { convert "$out/narrow.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
  [ "$(pixel 124 30)" = F0F0F0 ] || xvfb_fail "no second row of the bar at y 30 ($(pixel 124 30))"
  [ "$(pixel 124 50)" != F0F0F0 ] || xvfb_fail "the bar reaches y 50: more than two rows, or the picture is missing"
  # Modes is the second row's last title: its right part, at the window's right side.
  xdotool mousemove $((X + 110)) $((Y + 30)) click 1
  xvfb_until 10 popup_shown '^Modes$' || xvfb_fail "clicking the second row's right title did not open Modes"
  xdotool key Escape Escape
  sleep 0.5
  quit
  echo "PASS: the bar wraps at 128 wide and Modes opens from its second row"
  ;;

message_box)
  xvfb_need import convert
  xvfb_start --size 1920x1080x24
  # The second driver cannot render in a window: choosing it asks to go full screen.
  printf '30 menu 29811\n' >"$out/input.txt"
  xvfb_launch env TABLEFOG_DISPLAY=sdl TABLEFOG_LOG="$out/log.txt" TABLEFOG_INPUT="$out/input.txt" \
    TABLEFOG_MACHINE="$here/../machines/two-drivers.json" "$bin" >"$out/stderr.txt" 2>&1
  xvfb_window WIN '^D3DOssivela$'
  # Any other mapped window of the program's name (a box of another toolkit may carry no class).
  find_box() {
    local id
    BOX=""
    for id in $(xwininfo -root -tree | awk '/"D3DOssivela"/ {print $1}'); do
      [ "$((id))" = "$((WIN))" ] && continue
      xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' && BOX=$id && return 0
    done
    return 1
  }
  xvfb_until 30 find_box || xvfb_fail "no message box came"
  find_box
  sleep 1
  xvfb_geometry "$BOX"
  cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
  pixel() { convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6; }
  import -window root "$out/before.png" || xvfb_fail "no screenshot"
  box_colour=$(pixel "$out/before.png" $cx $cy)
  xdotool windowmove "$BOX" 1300 700
  sleep 1
  import -window root "$out/after.png" || xvfb_fail "no screenshot"
  left=$(pixel "$out/after.png" $cx $cy)
  [ "$left" != "$box_colour" ] || xvfb_fail "where the box was, the window still shows it ($left): not repainted"
  bright=$(convert "$out/after.png" -format "%[fx:int(255*max(max(p{$cx,$cy}.r,p{$cx,$cy}.g),p{$cx,$cy}.b))]" info:)
  [ "$bright" -gt 40 ] || xvfb_fail "where the box was, the window is black ($left)"
  xdotool windowactivate --sync "$BOX" >/dev/null 2>&1 || true
  xdotool key Return
  xvfb_until 10 grep -q 'MessageBox .*-> OK' "$out/stderr.txt" || xvfb_fail "Enter did not answer the box"
  xvfb_until 20 sh -c "[ \$(grep -c 'Initialising D3D' '$out/stderr.txt') -ge 2 ]" ||
    xvfb_fail "OK did not set full screen up"
  sleep 1
  quit
  echo "PASS: the window repainted behind a moved box ($box_colour there, $left after); Enter answered it"
  ;;

*)
  echo "usage: $0 <tablefog> menu_escape|title_click|maximise|drag|size_words|fullscreen_return|narrow_bar|message_box" >&2
  exit 2
  ;;
esac
