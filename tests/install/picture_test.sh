#!/usr/bin/env bash
# The README's picture is what scripts/make-picture.sh makes today, and shows the capture's
# pixels.
#   picture_test.sh <source dir> <tablefog binary>
set -u
src=$1
bin=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tf-picture-test-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

TABLEFOG_BIN=$bin bash "$src/scripts/make-picture.sh" "$tmp/fresh.png" "$tmp/capture.bmp" ||
  fail "make-picture.sh failed"
python3 "$src/tests/install/images.py" same-pixels "$tmp/fresh.png" "$tmp/capture.bmp" ||
  fail "the PNG does not show the capture"
if ! cmp -s "$src/docs/tablefog.png" "$tmp/fresh.png"; then
  if python3 "$src/tests/install/images.py" same-pixels "$src/docs/tablefog.png" "$tmp/capture.bmp" 2>/dev/null; then
    fail "docs/tablefog.png has today's pixels but other bytes (another zlib?)"
  fi
  fail "docs/tablefog.png is not today's frame 200: run scripts/make-picture.sh and commit it"
fi
echo "ok"
