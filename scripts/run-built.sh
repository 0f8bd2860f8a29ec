#!/usr/bin/env bash
# Runs the built program inside the capture folder (out/, or $TABLEFOG_CAPTURE_DIR). Without
# a display it runs headless for a fixed number of frames, writes a capture and says where it
# is. The program's exit code is passed on (a run ended by its frame limit counts as success).
set -euo pipefail
here=$PWD
cd "$(dirname "$0")/.."
bin="$PWD/build/demo/tablefog"
[ -x "$bin" ] || { echo "run-built: $bin is not built; run scripts/run.sh" >&2; exit 1; }
# The program's option words are cut at spaces and hyphens, so the capture folder cannot be
# named on its command line in every checkout: the program runs inside it instead, and the
# files named by the environment are made absolute first.
absolute() { case "$1" in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$here" "$1" ;; esac; }
for var in TABLEFOG_MACHINE TABLEFOG_INPUT TABLEFOG_LOG TABLEFOG_HEADLESS_FRAMES; do
  if [ -n "${!var:-}" ]; then export "$var=$(absolute "${!var}")"; fi
done
out="${TABLEFOG_CAPTURE_DIR:-$PWD/out}"
mkdir -p "$out"
out=$(cd "$out" && pwd)
# With a display the window runs inside the capture folder too: F12 and CAPTURE= land there,
# not among the sources.
if [ -n "${TABLEFOG_DISPLAY:-}" ] || [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Screen captures (F12) go into $out" >&2
  cd "$out"
  exec "$bin" "$@"
fi
echo "No display: running headless for 300 frames, capturing frame 200 into $out"
before=$(ls "$out" 2>/dev/null || true)
set +e
(cd "$out" && TABLEFOG_DISPLAY=headless exec "$bin" AUTOKILL_TIME=300 CAPTURE=200 "$@")
code=$?
set -e
picture=""
for f in "$out"/[Ss]creen[0-9][0-9].bmp; do
  [ -e "$f" ] || continue
  grep -qxF -- "$(basename "$f")" <<<"$before" || picture=$f
done
# 555 is the exit code of a run ended by its frame limit; a Linux parent sees its low 8 bits.
if [ "$code" -ne $((555 & 255)) ]; then
  echo "tablefog ended with exit code $code (see the README's exit codes)" >&2
  exit "$code"
fi
if [ -z "$picture" ]; then
  echo "tablefog wrote no new picture into $out" >&2
  exit 1
fi
echo "The picture is $picture"
