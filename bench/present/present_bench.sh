#!/usr/bin/env bash
# Usage: bench/present/present_bench.sh [tablefog binary] [frames] [runs] [sizes]
# What a window costs the processor when its frames reach the screen from the GPU: the real
# program on a private Xvfb (no window manager, a 4096x2304 screen), in a window up to the
# framework's largest client (1024x768) and in full screen at a mode of the size beyond it, its HAL device drawing through OpenGL on Mesa's no-op driver (GALLIUM_NOOP=1,
# TABLEFOG_GPU=force, which runs the GL front end and draws nothing, as a GPU takes the pixels
# away) beside the same run on the processor (TABLEFOG_GPU=off), the two alternating, at the
# program's 60 Hz vertical blank. Each figure is the median over the runs of the processor
# time of the whole process (user and system) over its wall time, in % of one core: of a run
# of N frames (600), start-up included, and without start-up, from the difference with a run
# of N / 6 frames. The desktop profile tests/machines/desktop-4k.json holds the windows. Target
# (reported, not asserted): at most 2 % of one core on the GPU at every size. A GPU run whose
# standard error does not say it draws through OpenGL fails the benchmark. Run it alone, or
# pinned away from other work (taskset).
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$(realpath "${1:-$root/build/demo/tablefog}")
frames=${2:-600}
runs=${3:-3}
sizes=${4:-640x480,1920x1080,3840x2160}
source "$root/scripts/xvfb-lib.sh"
xvfb_need python3
[ -x "$bin" ] || { echo "present_bench: no tablefog binary at $bin" >&2; exit 2; }
xvfb_start --no-wm --size 4096x2304x24
xvfb_workdir out

# The framework keeps a window's client within 1024x768: larger sizes are full-screen modes.
where() { if [ "$1" -le 1024 ] && [ "$2" -le 768 ]; then echo window; else echo FULLSCREEN; fi; }

measure() {  # measure <gpu|cpu> <w> <h> <frames>: prints "cpu_s wall_s"
  local mode=$1 w=$2 h=$3 n=$4 setting=off full=""
  [ "$(where "$w" "$h")" = FULLSCREEN ] && full=FULLSCREEN
  [ "$mode" = gpu ] && setting=force
  rm -f "$out/time.txt"
  (cd "$out" && env TABLEFOG_DISPLAY=sdl TABLEFOG_GPU=$setting GALLIUM_NOOP=1 \
     TABLEFOG_MACHINE="$root/tests/machines/desktop-4k.json" \
     /usr/bin/time -f '%U %S %e' -o "$out/time.txt" "$bin" $full WIDTH="$w" HEIGHT="$h" AUTOKILL_TIME="$n" \
     >"$out/stdout.txt" 2>"$out/stderr.txt")
  if [ "$mode" = gpu ] && ! grep -q "the HAL device draws through OpenGL on NOOP" "$out/stderr.txt"; then
    echo "present_bench: the GPU run does not draw through OpenGL on the no-op driver:" >&2
    cat "$out/stderr.txt" >&2
    exit 1
  fi
  tail -1 "$out/time.txt" | awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }'
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

short=$((frames / 6))
share() { awk '{ printf "%.2f", 100 * $1 / $2 }'; }
steady() { awk '{ printf "%.2f", 100 * ($1 - $3) / ($2 - $4) }'; }
printf '%-21s %14s %14s %16s %16s\n' size "GL %" "processor %" "GL % steady" "processor % steady"
IFS=, read -ra list <<<"$sizes"
for size in "${list[@]}"; do
  w=${size%x*} h=${size#*x}
  # The frame must be as wide as asked: a smaller one would measure another size.
  rm -f "$out"/Screen*.bmp
  full=""
  [ "$(where "$w" "$h")" = FULLSCREEN ] && full=FULLSCREEN
  (cd "$out" && env TABLEFOG_DISPLAY=sdl TABLEFOG_GPU=off TABLEFOG_MACHINE="$root/tests/machines/desktop-4k.json" \
     "$bin" $full WIDTH="$w" HEIGHT="$h" AUTOKILL_TIME=12 CAPTURE=10 >/dev/null 2>&1)
  got=$(python3 -c 'import struct, sys; print(struct.unpack("<i", open(sys.argv[1], "rb").read()[18:22])[0])' \
    "$out/Screen00.bmp" 2>/dev/null)
  [ "$got" = "$w" ] || { echo "present_bench: a window of ${size} has a client ${got:-?} wide" >&2; exit 1; }
  g_all="" c_all="" g_st="" c_st=""
  for ((i = 0; i < runs; i++)); do
    gl=$(measure gpu "$w" "$h" "$frames") || exit 1
    gs=$(measure gpu "$w" "$h" "$short") || exit 1
    cl=$(measure cpu "$w" "$h" "$frames") || exit 1
    cs=$(measure cpu "$w" "$h" "$short") || exit 1
    g_all+=" $(echo "$gl" | share)" c_all+=" $(echo "$cl" | share)"
    g_st+=" $(echo "$gl $gs" | steady)" c_st+=" $(echo "$cl $cs" | steady)"
  done
  printf '%-21s %14s %14s %16s %16s\n' "$size $(where "$w" "$h" | tr A-Z a-z | sed 's/fullscreen/full screen/')" "$(echo "$g_all" | median)" "$(echo "$c_all" | median)" \
    "$(echo "$g_st" | median)" "$(echo "$c_st" | median)"
done
