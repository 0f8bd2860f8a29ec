#!/usr/bin/env bash
# Usage: xvfb_signal.sh <tablefog> <TERM|INT|HUP>
# The real window under openbox on a private X server, capturing into a folder with a space in
# its name: the signal ends the run as the close box would (the usual end, exit 0), the
# captures are whole, and no temporary file is left. Exit 77 (skipped) when Xvfb, openbox or
# xdotool is missing.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb-lib.sh"
bin=$1
sig=$2
xvfb_need xdotool
xvfb_start
xvfb_workdir work
out="$work/with space"
mkdir -p "$out"
xvfb_show_on_failure "$out/stderr.txt"

cd "$out"
# A background job of a script starts with SIGINT ignored; a person's Ctrl+C does not.
xvfb_launch env --default-signal=INT TABLEFOG_DISPLAY=sdl TABLEFOG_MSGBOX=ok TABLEFOG_LOG=log.txt \
  "$bin" CAPTURE=2 >"$out/stderr.txt" 2>&1
xvfb_window win '^D3DOssivela$'
xvfb_until 30 grep -q "Screen capture successful" "$out/stderr.txt" || xvfb_fail "no capture"
kill -"$sig" "$XVFB_APP"
xvfb_wait_exit 20 || xvfb_fail "SIG$sig did not end the run"
[ "$XVFB_STATUS" -eq 0 ] || xvfb_fail "exit status $XVFB_STATUS after SIG$sig, expected 0"
[ "$(tail -n 1 "$out/stderr.txt")" = "D3DTrellin : End of program" ] || xvfb_fail "no orderly end"
[ "$(tail -n 1 "$out/log.txt")" = "D3DTrellin : End of program" ] || xvfb_fail "the log's copy is not whole"
grep -qF "tablefog: screen capture saved as $out/Screen00.bmp" "$out/stderr.txt" ||
  xvfb_fail "stderr does not say where the capture went"
[ "$(stat -c %s "$out/Screen00.bmp")" -eq 921654 ] || xvfb_fail "the capture is not whole"
left=$(ls -A "$out" | grep '^~' || true)
[ -z "$left" ] || xvfb_fail "temporaries left: $left"
echo "PASS: SIG$sig ended the window's run in order"
