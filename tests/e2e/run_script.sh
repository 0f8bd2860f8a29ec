#!/usr/bin/env bash
# scripts/run-built.sh as a user runs it: without a display from a checkout whose path holds a
# hyphen and a space, with an older capture already in out/, on a machine where the program
# cannot start, and with a display. The checkout is a copy of the script beside a link to the
# built binary.
#   run_script.sh <source dir> <tablefog binary>
set -u
src=$1
bin=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tf run-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

root="$tmp/my-work dir/tablefog"
mkdir -p "$root/scripts" "$root/build/demo" "$root/out"
cp "$src/scripts/run-built.sh" "$root/scripts/"
ln -s "$bin" "$root/build/demo/tablefog"
cp "$src/tests/machines/only-8bit-modes.json" "$tmp/8bit.json"
printf 'old' >"$root/out/Screen00.bmp"

cd "$tmp"
unset DISPLAY WAYLAND_DISPLAY TABLEFOG_DISPLAY TABLEFOG_CAPTURE_DIR TABLEFOG_MACHINE
export TABLEFOG_VBLANK=off

out=$(bash "$root/scripts/run-built.sh" AUTOKILL_TIME=30 CAPTURE=20 2>&1)
code=$?
[ "$code" -eq 0 ] || fail "exit code $code from a run that captured; output: $out"
picture=$(sed -n 's/^The picture is //p' <<<"$out")
[ "$picture" = "$root/out/Screen01.bmp" ] || fail "named '$picture', not the new capture; output: $out"
[ "$(head -c 2 "$picture")" = "BM" ] || fail "$picture is not a bitmap"
[ "$(cat "$root/out/Screen00.bmp")" = "old" ] || fail "the older capture was touched"

# A machine profile named relative to the caller's folder, on which the program cannot start.
out=$(TABLEFOG_MACHINE=8bit.json bash "$root/scripts/run-built.sh" AUTOKILL_TIME=30 CAPTURE=20 2>&1)
code=$?
[ "$code" -eq 1 ] || fail "exit code $code where the program cannot start; output: $out"
grep -q "The picture is" <<<"$out" && fail "a picture named for a run that never started: $out"
grep -q "exit code 1" <<<"$out" || fail "no word of the failure: $out"
# With a display (here the headless one, asked for by name) the program runs inside out/ as
# well: its captures land there, not in the checkout or the caller's folder.
out=$(TABLEFOG_DISPLAY=headless bash "$root/scripts/run-built.sh" AUTOKILL_TIME=30 CAPTURE=20 2>&1)
code=$?
[ "$code" -eq $((555 & 255)) ] || fail "exit code $code from a run with a display; output: $out"
[ "$(head -c 2 "$root/out/Screen02.bmp" 2>/dev/null)" = "BM" ] ||
  fail "a run with a display left no out/Screen02.bmp; out/ holds: $(ls "$root/out"), the caller's folder: $(ls "$tmp"); output: $out"
ls "$root"/Screen*.bmp "$tmp"/Screen*.bmp >/dev/null 2>&1 && fail "a capture landed outside out/"
echo "ok"
