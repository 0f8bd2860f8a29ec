#!/usr/bin/env bash
# Builds scripts/gen-fontdata.cpp and writes the text tool's built-in font and images.
# Usage: scripts/gen-fontdata.sh [output file]   (default: tools/text/data/fontdata.cpp)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here/../tools/text/data/fontdata.cpp}"
fonts="${DEJAVU_DIR:-/usr/share/fonts/truetype/dejavu}"
for font in DejaVuSans-Bold.ttf DejaVuSansMono-Bold.ttf; do
  if [ ! -r "$fonts/$font" ]; then
    echo "gen-fontdata: cannot read $fonts/$font (package fonts-dejavu-core)" >&2
    exit 1
  fi
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -Wall -Wextra -o "$work/gen-fontdata" "$here/gen-fontdata.cpp" \
  $(pkg-config --cflags --libs freetype2)
# Write beside the target and rename, so a failed run leaves the old file whole.
"$work/gen-fontdata" "$fonts/DejaVuSans-Bold.ttf" "$fonts/DejaVuSansMono-Bold.ttf" "$work/fontdata.cpp"
mv "$work/fontdata.cpp" "$out"
