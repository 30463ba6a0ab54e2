#!/bin/sh
# Makes the Wine prefix that the other Wine tests of this run share: wineboot takes most of the
# time of a prefix, so it runs once.
. "$(dirname "$0")/lib.sh"
wine_need wine wineboot wineserver Xvfb
mkdir -p "$wine_dir"
[ -f "$wine_dir/prefix" ] && rm -rf "$(cat "$wine_dir/prefix")"
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/vellium-wine.XXXXXX")
export WINEPREFIX
echo "$WINEPREFIX" >"$wine_dir/prefix"
start_xvfb
wineboot -i >"$wine_dir/wineboot.out" 2>&1 || fail "wineboot -i failed (see $wine_dir/wineboot.out)"
wineserver -w
[ -d "$WINEPREFIX/drive_c/windows" ] && pass "prefix $WINEPREFIX" || fail "no C:\\windows in the prefix"
finish
