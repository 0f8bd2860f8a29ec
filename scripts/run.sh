#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program: a real window when a display
# opens, otherwise a headless run of a fixed number of frames that writes a capture.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build build -j"$(nproc)" --target tablefog
exec scripts/run-built.sh "$@"
