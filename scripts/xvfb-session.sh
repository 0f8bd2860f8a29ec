#!/usr/bin/env bash
# Runs a command on a private Xvfb display (1024x768x24 unless --size says otherwise) with the
# openbox window manager, which full screen, maximising and minimising need, and returns the
# command's exit code: for trying the program by hand on a screen of a chosen size.
#   scripts/xvfb-session.sh [--no-wm] [--size WxHxD] <command> [args...]
# Exits 77 when Xvfb is not installed. The X server tests start their own server through
# scripts/xvfb-lib.sh.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/xvfb-lib.sh"
options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --no-wm) options+=("$1"); shift ;;
    --size) options+=("$1" "${2:-}"); shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--no-wm] [--size WxHxD] <command> [args...]" >&2; exit 2; }
xvfb_start "${options[@]}"
"$@"
exit $?
