#!/usr/bin/env bash
# Runs the built program. Without a display it runs headless for a fixed number of frames,
# writes a capture and says where it is.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/demo/tablefog
if [ -n "${TABLEFOG_DISPLAY:-}" ] || [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin" "$@"
fi
out="${TABLEFOG_CAPTURE_DIR:-$PWD/out}"
mkdir -p "$out"
echo "No display: running headless for 300 frames, capturing frame 200 into $out"
set +e
TABLEFOG_DISPLAY=headless "$bin" AUTOKILL_TIME=300 CAPTURE=200 CAPTURE_DIR="$out" "$@"
code=$?
set -e
newest=$(ls -t "$out"/[Ss]creen*.bmp 2>/dev/null | head -n 1 || true)
[ -n "$newest" ] && echo "The picture is $newest"
# 555 is the exit code of a run ended by its frame limit; a Linux parent sees its low 8 bits.
[ "$code" -eq $((555 & 255)) ] && exit 0
exit "$code"
