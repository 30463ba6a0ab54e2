#!/bin/sh
# vellium.scr /p HWND under Wine, in a window of another program (previewhost.exe, the size of
# the display settings' pane): the preview is a child of that window with its client size, it
# paints the tiles of preview.bmp and steps to the next one on its timer, and destroying the
# window ends it. Wine does not show a child window of another process on the screen, so what
# the preview paints is read from a trace of its GDI calls instead of a screenshot.
. "$(dirname "$0")/lib.sh"
wine_need wine wineserver Xvfb
use_prefix
start_xvfb 640x480x24
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cp "$source_dir/data/preview.bmp" "$data_dir/"
cp "$win32_build/previewhost.exe" "$drive_c/previewhost.exe"
write_settings
relay='HKCU\Software\Wine\Debug'
(cd "$drive_c" && wine reg add "$relay" /v RelayInclude /t REG_SZ \
    /d 'gdi32.StretchDIBits;user32.CreateWindowExA' /f) >/dev/null 2>&1
# The preview steps every 3 s: 4 s show two tiles.
(cd "$drive_c" && WINEDEBUG=+relay timeout 60 wine 'C:\previewhost.exe' 'C:\vellium.scr' 4) \
    >"$wine_dir/$test_name.raw" 2>"$wine_dir/$test_name.trace"
status=$?
# The C runtime of Windows ends its lines in CR LF.
tr -d '\r' <"$wine_dir/$test_name.raw" >"$wine_dir/$test_name.out"
(cd "$drive_c" && wine reg delete "$relay" /v RelayInclude /f) >/dev/null 2>&1
cat "$wine_dir/$test_name.out"
[ "$status" -eq 0 ] || fail "previewhost ended with status $status"
grep -q '^preview window: found 152x112$' "$wine_dir/$test_name.out" &&
    pass "the preview is a child of the given window, with its client size" ||
    fail "no preview window of the host's client size"
grep -q '^preview ended: yes, status 0$' "$wine_dir/$test_name.out" &&
    pass "destroying the host's window ends the preview" || fail "the preview did not end with its host"
grep -q 'CreateWindowExA(.*"WindowsScreenSaverClass",[^"]*"Preview",50000000' \
    "$wine_dir/$test_name.trace" && pass "the window is \"Preview\", WS_CHILD | WS_VISIBLE" ||
    fail "no child window \"Preview\" of the saver's class"
# StretchDIBits(dc, 0, 0, 152, 112, tile x, 0, 150, 112, ...) answering the 112 rows drawn.
painted=$(grep -c 'Ret  gdi32.StretchDIBits() retval=00000070' "$wine_dir/$test_name.trace")
tiles=$(grep 'Call gdi32.StretchDIBits' "$wine_dir/$test_name.trace" |
    sed 's/.*StretchDIBits([^,]*,[^,]*,[^,]*,0*\([0-9a-f]*\),0*\([0-9a-f]*\),[^,]*\(0000\)*\([0-9a-f]\{8\}\),.*/\1x\2 from \4/' |
    sort -u | tr '\n' ' ')
echo "preview paints: $painted of 112 rows; $tiles"
[ "$painted" -ge 2 ] && pass "the preview painted the picture $painted times" ||
    fail "the preview painted nothing (see $wine_dir/$test_name.trace)"
case $tiles in
*"98x70 from 00000000"*"98x70 from 00000096"*) pass "tile 0, then tile 1 after the timer" ;;
*) fail "the preview did not step from the first tile to the second: $tiles" ;;
esac
finish
