#!/usr/bin/env bash
# Builds the fuzz targets (clang: libFuzzer, AddressSanitizer, UBSan) in build-fuzz and runs
# them one after another, each from its corpus in tests/fuzz/corpus/ plus what earlier runs
# found (kept in build-fuzz/corpus/). A crash, hang, leak or memory blow-up stops the target
# with its input saved in build-fuzz/crashes/, and the script fails.
#
#   scripts/fuzz.sh [--parallel] [target|all] [seconds]
#                                            targets: bmp cmdline input_script profile texture;
#                                            --parallel runs them at once, one core each, their
#                                            output in build-fuzz/logs/<target>.log
#   scripts/fuzz.sh --merge target [max]     minimises tests/fuzz/corpus/target with what the
#                                            runs found, to at most max inputs (default 48)
#                                            that reach the most edges; review, then commit
#
# Runs at low priority; seconds is each target's time (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
all=(bmp cmdline input_script profile texture)

merge=0
parallel=0
if [ "${1:-}" = "--parallel" ]; then
  parallel=1
  shift
fi
if [ "${1:-}" = "--merge" ]; then
  merge=1
  shift
fi
target="${1:-all}"
seconds="${2:-60}"
most="${2:-48}"
if [ "$target" = all ]; then targets=("${all[@]}"); else targets=("$target"); fi
for t in "${targets[@]}"; do
  if [ ! -f "tests/fuzz/${t}_fuzz.cpp" ]; then
    echo "fuzz: unknown target $t (${all[*]})" >&2
    exit 2
  fi
done

scripts/install-deps.sh --fuzz
if [ ! -f build-fuzz/CMakeCache.txt ]; then
  cmake --preset fuzz >/dev/null
fi
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export TABLEFOG_DISPLAY=headless TABLEFOG_VBLANK=off
pids=()
for t in "${targets[@]}"; do
  bin="build-fuzz/tests/fuzz/fuzz_$t"
  seeds="tests/fuzz/corpus/$t"
  work="build-fuzz/corpus/$t"
  mkdir -p "$work" build-fuzz/crashes
  dict=()
  if [ -f "tests/fuzz/$t.dict" ]; then dict=(-dict="tests/fuzz/$t.dict"); fi
  if [ "$merge" = 1 ]; then
    # A small set of inputs that reaches every edge (not how often each is taken) that the kept
    # corpus and the runs' findings reach, cut to the inputs that reach the most.
    covering="build-fuzz/merged-$t"
    rm -rf "$covering" "build-fuzz/kept-$t"
    mkdir -p "$covering"
    nice -n 10 "$bin" -set_cover_merge=1 -use_counters=0 -close_fd_mask=3 "$covering" "$seeds" "$work"
    mkdir -p "build-fuzz/empty-$t"
    rm -f "build-fuzz/merge-$t.control"  # libFuzzer would resume an old one
    nice -n 10 "$bin" -set_cover_merge=1 -use_counters=0 -close_fd_mask=3 \
      -merge_control_file="build-fuzz/merge-$t.control" "build-fuzz/empty-$t" "$covering"
    rm -rf "build-fuzz/empty-$t"
    python3 scripts/fuzz_cover.py "build-fuzz/merge-$t.control" "$most" "build-fuzz/kept-$t"
    rm -rf "$seeds"
    mv "build-fuzz/kept-$t" "$seeds"
    echo "fuzz: $seeds now holds $(ls "$seeds" | wc -l) inputs"
    continue
  fi
  echo "fuzz: $t for ${seconds}s"
  run=(nice -n 10 "$bin" "$work" "$seeds" "${dict[@]}" -max_total_time="$seconds" -rss_limit_mb=2048
    -timeout=10 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$t-")
  if [ "$parallel" = 1 ]; then
    mkdir -p build-fuzz/logs
    "${run[@]}" >"build-fuzz/logs/$t.log" 2>&1 &
    pids+=($!)
  else
    "${run[@]}"
  fi
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
if [ "$failed" = 1 ]; then
  echo "fuzz: a target failed; see build-fuzz/logs/ and build-fuzz/crashes/" >&2
  exit 1
fi
