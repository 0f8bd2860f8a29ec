#!/usr/bin/env bash
# The Debian package unpacked into a folder of its own: its files, its dependencies, and its
# program run headless from elsewhere, which must draw and capture a real frame without the
# source and build trees (hidden in a mount namespace where one can be made).
#   package_test.sh <package dir> <version> <source dir> <build dir>
set -u
deb="$1/tablefog_$2_amd64.deb"
version=$2
src=$3
build=$4
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tf-package-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

[ -f "$deb" ] || fail "no $deb"
[ "$(dpkg-deb -f "$deb" Package)" = tablefog ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
# The libraries come from the binary; the font is named by hand.
for need in libsdl2-2.0-0 libsdl2-ttf-2.0-0 libc6 fonts-dejavu-core; do
  grep -Eq "(^|, )$need( |,|$)" <<<"$depends" || fail "Depends lacks $need: $depends"
done

expected="/usr/bin/tablefog
/usr/share/applications/tablefog.desktop
/usr/share/doc/tablefog/changelog.gz
/usr/share/doc/tablefog/copyright
/usr/share/icons/hicolor/128x128/apps/tablefog.png
/usr/share/icons/hicolor/16x16/apps/tablefog.png
/usr/share/icons/hicolor/256x256/apps/tablefog.png
/usr/share/icons/hicolor/32x32/apps/tablefog.png
/usr/share/icons/hicolor/48x48/apps/tablefog.png
/usr/share/icons/hicolor/64x64/apps/tablefog.png
/usr/share/man/man6/tablefog.6.gz
/usr/share/metainfo/invalid.tablefog.tablefog.metainfo.xml"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | LC_ALL=C sort)
[ "$files" = "$expected" ] || fail "the package holds:
$files"

root="$tmp/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
for size in 16 32 48 64 128 256; do
  python3 "$src/tests/install/images.py" png-size \
    "$root/usr/share/icons/hicolor/${size}x$size/apps/tablefog.png" "$size" || fail "icon $size"
done
# The installed icon is the embedded one: whole multiples of its size are plain replication.
for n in 1 2 4 8; do
  size=$((32 * n))
  python3 "$src/tests/install/images.py" same-pixels \
    "$root/usr/share/icons/hicolor/${size}x$size/apps/tablefog.png" \
    "$src/demo/resources/icon101.bmp" "$n" || fail "icon $size is not the program's icon"
done
grep -q "^License: bitstream-vera" "$root/usr/share/doc/tablefog/copyright" ||
  fail "the copyright file lacks the font licence"
# The program's own code: the Expat licence, its text as in the checkout's LICENSE.
awk '/^Files: \*$/ {f = 1} f && /^License:/ {print; exit}' "$root/usr/share/doc/tablefog/copyright" |
  grep -qx "License: Expat" || fail "the copyright file does not give Files: * the Expat licence"
grep -qF "Permission is hereby granted, free of charge" "$src/LICENSE" || fail "LICENSE holds no Expat text"
grep -qF " Permission is hereby granted, free of charge" "$root/usr/share/doc/tablefog/copyright" ||
  fail "the copyright file lacks the Expat text"
# What software centres read: valid AppStream metadata, launching the installed desktop entry.
metainfo="$root/usr/share/metainfo/invalid.tablefog.tablefog.metainfo.xml"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" >"$tmp/appstream.txt" 2>&1 ||
    fail "appstreamcli rejects the metainfo: $(cat "$tmp/appstream.txt")"
else
  echo "appstreamcli is not installed (scripts/install-deps.sh installs it): metainfo not validated"
fi
grep -qF '<launchable type="desktop-id">tablefog.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not launch tablefog.desktop"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "the metainfo's releases lack $version"
# cmake --install puts the same file under a prefix of the user's.
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null || fail "cmake --install failed"
cmp -s "$metainfo" "$tmp/prefix/share/metainfo/invalid.tablefog.tablefog.metainfo.xml" ||
  fail "cmake --install put no metainfo in share/metainfo"
zcat "$root/usr/share/doc/tablefog/changelog.gz" | head -1 | grep -qF "tablefog ($version)" ||
  fail "the changelog's last entry is not $version"

prog="$root/usr/bin/tablefog"
[ "$("$prog" --version)" = "tablefog $version
Licence: Expat (MIT)" ] || fail "--version says: $("$prog" --version)"

# Empty folders mounted over both trees, in a mount namespace of the run's own.
hide=()
if unshare -rm true 2>/dev/null; then hide=(unshare -rm)
elif [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then hide=(unshare -m)
fi
mkdir "$tmp/run"
cd "$tmp/run"
unset DISPLAY WAYLAND_DISPLAY TABLEFOG_MACHINE TABLEFOG_INPUT TABLEFOG_LOG TABLEFOG_HEADLESS_FRAMES
export TABLEFOG_DISPLAY=headless TABLEFOG_VBLANK=off
if [ ${#hide[@]} -gt 0 ]; then
  "${hide[@]}" sh -c 'mount -t tmpfs none "$2" && mount -t tmpfs none "$1" &&
    [ -z "$(ls -A "$1")" ] && exec "$3" AUTOKILL_TIME=30 CAPTURE=20' \
    sh "$src" "$build" "$prog" >"$tmp/log" 2>&1
else
  echo "note: no mount namespace here; the run sees the source tree"
  "$prog" AUTOKILL_TIME=30 CAPTURE=20 >"$tmp/log" 2>&1
fi
code=$?
[ "$code" -eq $((555 & 255)) ] || fail "exit code $code; log: $(cat "$tmp/log")"
# A default run warns of nothing: a warning here is something the program could not find.
grep -E '\*(WARNING|ERROR)\*' "$tmp/log" && fail "the run warned"
[ "$(ls)" = "Screen00.bmp" ] || fail "the run left: $(ls)"
python3 "$src/tests/install/images.py" capture Screen00.bmp 640 480 || fail "the capture"
echo "ok"
