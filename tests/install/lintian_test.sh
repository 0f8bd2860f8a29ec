#!/usr/bin/env bash
# lintian finds no error in the package; its warnings are shown.
#   lintian_test.sh <package dir> <version>
set -u
deb="$1/tablefog_$2_amd64.deb"
[ -f "$deb" ] || { echo "FAILED: no $deb"; exit 1; }
report=$(lintian --no-cfg --fail-on none --display-level '>=warning' "$deb" 2>&1) || {
  echo "FAILED: lintian did not run: $report"; exit 1; }
echo "$report"
if grep -q '^E: ' <<<"$report"; then echo "FAILED: lintian errors"; exit 1; fi
echo "ok"
