#!/usr/bin/env bash
# Usage: on_xvfb.sh <test binary> [ARG...]: runs it on a private Xvfb with openbox, the sdl
# backend and the HAL device forced onto OpenGL. Exit 77 (skipped) without Xvfb or openbox.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb-lib.sh"
xvfb_need import
xvfb_start --size 1280x1024x24
env TF_TEST_DISPLAY=sdl TABLEFOG_GPU=force TABLEFOG_VBLANK=off "$@"
