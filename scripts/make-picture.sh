#!/usr/bin/env bash
# Makes the README's picture, docs/tablefog.png: frame 200 of the default run (300 frames
# headless, as scripts/run.sh runs without a display), converted to PNG by scripts/bmp2png.py.
#   scripts/make-picture.sh [output.png [capture.bmp]]
# The program is $TABLEFOG_BIN or build/demo/tablefog; capture.bmp, when named, keeps the
# capture the picture was made from.
set -euo pipefail
here=$PWD
cd "$(dirname "$0")/.."
root=$PWD
absolute() { case "$1" in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$here" "$1" ;; esac; }
out=$(absolute "${1:-docs/tablefog.png}")
keep=${2:+$(absolute "$2")}
bin=${TABLEFOG_BIN:-$root/build/demo/tablefog}
[ -x "$bin" ] || { echo "make-picture: $bin is not built; run scripts/run.sh first" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tf-picture-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# The default run: no machine profile, input script or other host setting of the caller's.
for var in $(compgen -e | grep '^TABLEFOG_' || true); do unset "$var"; done
set +e
(cd "$tmp" && TABLEFOG_DISPLAY=headless "$bin" AUTOKILL_TIME=300 CAPTURE=200 >"$tmp/log" 2>&1)
code=$?
set -e
if [ "$code" -ne $((555 & 255)) ] || [ ! -f "$tmp/Screen00.bmp" ]; then
  echo "make-picture: the run ended with exit code $code and no capture; its log:" >&2
  cat "$tmp/log" >&2
  exit 1
fi
python3 "$root/scripts/bmp2png.py" \
  --comment "tablefog, frame 200 of the default run; made by scripts/make-picture.sh" \
  "$tmp/Screen00.bmp" "$out"
if [ -n "$keep" ]; then cp "$tmp/Screen00.bmp" "$keep"; fi
echo "make-picture: wrote $out"
