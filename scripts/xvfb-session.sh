#!/usr/bin/env bash
# Runs a command on a private Xvfb display (1024x768x24 unless --size says otherwise) with the
# openbox window manager, which full screen and minimising need, and returns the command's exit
# code. The X server tests run under it.
#   scripts/xvfb-session.sh [--no-wm] [--size WxHxD] <command> [args...]
# Exits 77 when Xvfb is not installed, so ctest can report the caller as skipped.
set -u
wm=1
size=1024x768x24
while [ $# -gt 0 ]; do
  case "$1" in
    --no-wm) wm=0; shift ;;
    --size) size=${2:-}; shift 2 ;;
    *) break ;;
  esac
done
[[ "$size" =~ ^[0-9]+x[0-9]+x[0-9]+$ ]] || { echo "xvfb-session: bad --size '$size' (WxHxD)" >&2; exit 2; }
[ $# -gt 0 ] || { echo "usage: $0 [--no-wm] [--size WxHxD] <command> [args...]" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "xvfb-session: Xvfb is not installed; skipped" >&2; exit 77; }

display=""
for n in $(seq 91 140); do
  if [ ! -e /tmp/.X$n-lock ] && [ ! -e /tmp/.X11-unix/X$n ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "xvfb-session: no free X display" >&2; exit 1; }

Xvfb "$display" -screen 0 "$size" -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do
  [ -e /tmp/.X11-unix/X${display#:} ] && break
  sleep 0.1
done
if [ "$wm" = 1 ] && command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  wm_pid=$!
  sleep 0.5
fi
"$@"
exit $?
