#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need (chromium for the
# browser test); with --fuzz also clang and its libFuzzer runtime, for scripts/fuzz.sh; with
# --bench what the benchmarks need beyond the build: Mesa's off-screen library for gl_bench,
# perf for profiling; with --web emscripten, for the web build (scripts/web.sh).
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libsdl2-ttf-dev fonts-dejavu-core
  libfreetype-dev
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  nlohmann-json3-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xdotool x11-utils imagemagick openbox wmctrl xfonts-base
  python3 chromium
  dpkg-dev file lintian desktop-file-utils man-db
)
for option in "$@"; do
  case "$option" in
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    --bench) packages+=(libosmesa6-dev linux-perf util-linux) ;;
    --web) packages+=(emscripten) ;;
    *)
      echo "usage: install-deps.sh [--fuzz] [--bench] [--web]" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
