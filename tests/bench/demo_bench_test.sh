#!/usr/bin/env bash
# demo_bench measures every size it is given, on a desktop profile it makes and removes, and
# refuses what it cannot measure with a message and a non-zero exit.
#   demo_bench_test.sh <demo_bench binary>
set -u
bin=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tf-demo-bench-test-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
[ -x "$bin" ] || fail "$bin is not built"
mkdir "$tmp/scratch"

# Refusals: "arguments | exit status | text on stderr".
while IFS='|' read -r args code text; do
  args=$(echo $args)
  code=$(echo $code)
  text=$(echo $text)
  TMPDIR=$tmp/scratch "$bin" $args >"$tmp/out" 2>"$tmp/err"
  got=$?
  [ "$got" = "$code" ] || fail "demo_bench $args: exit $got, not $code"
  grep -qF -- "$text" "$tmp/err" || fail "demo_bench $args: no \"$text\" on stderr: $(cat "$tmp/err")"
done <<'CASES'
--bogus                          | 2 | unknown option --bogus
--sizes                          | 2 | --sizes needs a value
--sizes 9000x100                 | 2 | not "9000x100"
--sizes 640x480,100x8100         | 2 | sides from 1 to
--sizes 640x0                    | 2 | not "640x0"
--sizes 640x480,                 | 2 | not "640x480,"
--frames 0                       | 2 | --frames takes a whole number
--runs x                         | 2 | --runs takes a whole number
--cores 3                        | 2 | --cores takes 1, all or both
--device GPU                     | 2 | no device GPU
--vblank --sizes 640x480,320x240 | 2 | one size on one device
CASES

# Larger than any fixed desktop the bench had, and not of a usual shape: measured as asked.
TMPDIR=$tmp/scratch "$bin" --sizes 2200x1250,200x150 --frames 2 --runs 1 --cores 1 >"$tmp/out" 2>"$tmp/err" ||
  fail "2200x1250: exit $?: $(grep demo_bench "$tmp/err")"
for size in 2200x1250 200x150; do
  grep -Eq "^HAL +$size +1 +[0-9]+\.[0-9] +[0-9]+\.[0-9]{3} +[0-9]+\.[0-9]{3}" "$tmp/out" ||
    fail "no figures for $size: $(cat "$tmp/out")"
done
grep -q "^desktop 2264x1378" "$tmp/out" || fail "the desktop is not the largest size and its margin: $(head -1 "$tmp/out")"
[ -z "$(ls -A "$tmp/scratch")" ] || fail "left behind: $(ls -A "$tmp/scratch")"

# A reader that stops early ends the bench by a closed pipe: its profile goes all the same.
TMPDIR=$tmp/scratch "$bin" --sizes 160x120 --frames 50 --runs 3 2>/dev/null | head -1 >/dev/null
sleep 1
[ -z "$(ls -A "$tmp/scratch")" ] || fail "left behind by a run cut short: $(ls -A "$tmp/scratch")"

# At the vertical blank no frame comes sooner than the blank allows: 60 frames span at least
# 59 periods of 1/60 s, whatever the phase they start at.
TMPDIR=$tmp/scratch "$bin" --vblank --frames 60 --cores 1 >"$tmp/out" 2>"$tmp/err" ||
  fail "--vblank: exit $?: $(grep demo_bench "$tmp/err")"
line=$(grep -E "^640x480 +1 " "$tmp/out") || fail "--vblank printed no figures: $(cat "$tmp/out")"
fps=$(echo "$line" | awk '{print $3}')
awk -v f="$fps" 'BEGIN { exit !(f > 0 && f <= 61.1) }' || fail "--vblank ran at $fps frames a second"
[ -z "$(ls -A "$tmp/scratch")" ] || fail "left behind: $(ls -A "$tmp/scratch")"
echo "ok"
