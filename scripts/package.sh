#!/usr/bin/env bash
# Builds the Debian package build/tablefog_<version>_amd64.deb: configures build/ when it is
# not configured yet (RelWithDebInfo; the package's copy of the program is stripped), builds
# the program and runs cpack.
#   scripts/package.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset default -B "$build" >/dev/null
fi
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
case "$type" in
  Release|RelWithDebInfo|MinSizeRel) ;;
  *) echo "package: $build is a '$type' build; package a Release or RelWithDebInfo one" >&2; exit 1 ;;
esac
cmake --build "$build" -j"$(nproc)" --target tablefog
(cd "$build" && cpack -G DEB)
ls "$build"/tablefog_*.deb
