#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
cd build
# Runs of real windows under Xvfb depend on the X server's timing: a failed test gets one more try.
ctest --output-on-failure -j"$(nproc)" --timeout 600 --repeat until-pass:2
