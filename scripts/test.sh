#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then builds everything
# again with AddressSanitizer and UBSan (build-asan) and runs every test there too, where any
# sanitizer report fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --web
# The web build's page, for the browser test.
scripts/web.sh --build-only
cmake --preset default -DTABLEFOG_WEB_DIR="$PWD/build-web/web" >/dev/null
cmake --build build -j"$(nproc)"
# Runs of real windows under Xvfb depend on the X server's timing: a failed test gets one more try.
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600 --repeat until-pass:2)

# The benchmarks are programs, not tests: not built here. UBSan stops at its first report.
cmake --preset asan >/dev/null
cmake --build build-asan -j"$(nproc)"
# Reports go to files, printed at the end, so that one in a test that passed on its second try
# still fails the run. A too-large allocation throws as it does without the sanitizer.
reports="$PWD/build-asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Paths quoted: the sanitizers' option parser stops a value at a space.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:allocator_may_return_null=1:log_path='$reports/asan'"
export LSAN_OPTIONS="suppressions='$PWD/tests/sanitizer/lsan.supp':print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path='$reports/ubsan'"
status=0
(cd build-asan && ctest --output-on-failure -j"$(nproc)" --timeout 1200 --repeat until-pass:2) || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  echo "test: sanitizer reports:" >&2
  cat "$reports"/* >&2
  exit 1
fi
exit "$status"
