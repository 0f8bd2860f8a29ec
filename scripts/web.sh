#!/usr/bin/env bash
# Installs what is missing, builds the web version with emscripten into build-web (target
# tablefog_web) and serves its page on http://127.0.0.1:8000/, cross-origin isolated so that it
# runs its threads. Ctrl+C stops the server.
#   scripts/web.sh [--port N] [--build-only]
# The build runs $CMAKE_BUILD_PARALLEL_LEVEL jobs, or one a core.
set -euo pipefail

usage() {
  echo "usage: web.sh [--port N] [--build-only]" >&2
  exit 2
}

port=8000
build_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --port)
      [ $# -ge 2 ] || usage
      port="$2"
      shift 2
      ;;
    --port=*)
      port="${1#--port=}"
      shift
      ;;
    --build-only)
      build_only=1
      shift
      ;;
    -h | --help) usage ;;
    *)
      echo "web.sh: unknown option $1" >&2
      usage
      ;;
  esac
done
if ! [[ "$port" =~ ^[0-9]{1,5}$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
  echo "web.sh: --port takes a number from 1 to 65535, not \"$port\"" >&2
  exit 2
fi

cd "$(dirname "$0")/.."
scripts/install-deps.sh --web
# Emscripten's helpers run on node and need Debian's node modules, whichever node is first.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
emcmake cmake --preset web >/dev/null
cmake --build build-web --target tablefog_web -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
if [ ! -f build-web/web/index.html ]; then
  echo "web.sh: the build wrote no build-web/web/index.html" >&2
  exit 1
fi
if [ "$build_only" -eq 1 ]; then
  echo "web.sh: the page is in $PWD/build-web/web"
  exit 0
fi
exec python3 tests/web/serve.py build-web/web --port "$port"
