#!/usr/bin/env bash
# Builds the Debian package from the build tree's program into a folder of its own, as
# scripts/package.sh does into the build tree.
#   make_package.sh <build dir> <output dir>
set -eu
build=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out"
