#!/bin/sh
# vellium.scr /s under Wine: it draws a drawing on the whole screen through Wine's DirectDraw, and
# the finished picture is compared with rdr render of the same drawing at the same mode; a key
# within the ignore period is refused and one after it ends the saver, which writes Random.lst;
# a saver ended in the middle of a drawing writes state.dat, and the next run resumes it.
. "$(dirname "$0")/lib.sh"
wine_need wine wineserver Xvfb xdotool import convert compare
[ -x "$linux_build/rdr" ] || {
    echo "FAIL: no rdr in $linux_build: the Linux build makes it (scripts/build.sh)" >&2
    exit 1
}
use_prefix
start_xvfb 800x600x24
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
drawing=teapot.rdr
cp "$source_dir/data/$drawing" "$data_dir/"
shots=$wine_dir/$test_name
rm -rf "$shots"
mkdir -p "$shots"

# The whole drawing at once: the fastest pace, the hand hidden, a long pause after it.
write_settings Speed=100 HandSpeed=100 HideHand=1 Delay=600 Magic=5 \
    "DisplayMode=800x600 - 256 Colors (8-bit)"
start=$(date +%s)
start_saver /s
wait_window "Screen Saver" 20 >/dev/null || fail "no window \"Screen Saver\""
if wait_log "State: DS_PAUSING" 40; then
    pass "the drawing ran to its end in $(($(date +%s) - start)) s"
else
    fail "the drawing did not end (see $data_dir/debug.txt)"
fi
grep -q "Display Mode: 800x600 - 256 Colors (8-bit)" "$data_dir/debug.txt" ||
    fail "the saver did not take the mode 800x600x8: $(grep 'Display Mode:' "$data_dir/debug.txt")"
sleep 0.5
screenshot "$shots/wine.png"
"$linux_build/rdr" render "$source_dir/data/$drawing" -o "$shots/rdr.png" --mode 800x600x8 \
    --no-hand --speed 100 --hand-speed 100 --quiet || fail "rdr render failed"
# Every pixel, those that differ by more than a step of a channel, and those of another colour.
differ=$(compare -metric AE "$shots/wine.png" "$shots/rdr.png" "$shots/diff.png" 2>&1)
beyond=$(compare -metric AE -fuzz 1% "$shots/wine.png" "$shots/rdr.png" null: 2>&1)
other=$(compare -metric AE -fuzz 20% "$shots/wine.png" "$shots/rdr.png" null: 2>&1)
echo "pixels that differ from rdr render: $differ of 480000 ($beyond by more than 1%," \
    "$other by more than 20%)" | tee "$shots/compare.txt"
# Windows' GDI and DirectDraw draw the same picture as our layer, pixel for pixel.
case $differ in
'' | *[!0-9]*) fail "compare gave no count: $differ" ;;
*) [ "$differ" -eq 0 ] && pass "the screen is rdr render's picture" ||
    fail "$differ pixels differ from rdr render's picture (see $shots)" ;;
esac

xdotool key space
if wait_gone "$saver_pid" 20; then
    wait "$saver_pid"
    status=$?
    [ "$status" -eq 0 ] && pass "a key after the ignore period ends it, with status 0" ||
        fail "the saver ended with status $status"
else
    fail "the saver did not end on a key"
fi
[ -s "$data_dir/Random.lst" ] && pass "Random.lst written" || fail "no Random.lst"

# Ended in the middle of a drawing: state.dat; the next run resumes it.
write_settings Speed=5 HandSpeed=50 HideHand=0 Delay=600 Magic=5 ResumeDrawing=1 \
    "DisplayMode=800x600 - 256 Colors (8-bit)"
start_saver /s
wait_window "Screen Saver" 20 >/dev/null || fail "no window \"Screen Saver\" for the second run"
wait_log "State: DS_DRAWING" 20 || fail "the second run did not draw"
# A key within the ignore period (Magic=5 s from the start) is refused.
xdotool key space
sleep 1
kill -0 "$saver_pid" 2>/dev/null && pass "a key within the ignore period is refused" ||
    fail "a key within the ignore period ended the saver"
sleep 5
screenshot "$shots/interrupted.png"
xdotool key space
wait_gone "$saver_pid" 20 || fail "the second run did not end on a key"
size=$(wc -c <"$data_dir/state.dat" 2>/dev/null || echo 0)
[ "$size" -gt 300 ] && pass "state.dat written ($size bytes)" || fail "no state.dat ($size bytes)"
cp "$data_dir/debug.txt" "$shots/interrupted-debug.txt"

start_saver /s
wait_window "Screen Saver" 20 >/dev/null || fail "no window \"Screen Saver\" for the third run"
if wait_log "READ IN DRAWING STATE" 20 && wait_log "Setting bits" 20; then
    pass "the next run read state.dat and put the canvas back"
else
    fail "the next run did not resume (see $data_dir/debug.txt)"
fi
sleep 1.5
screenshot "$shots/resumed.png"
# The canvas put back holds the strokes of the interrupted run at once.
restored=$(compare -metric AE -fuzz 1% "$shots/interrupted.png" "$shots/resumed.png" null: 2>&1)
echo "pixels of the resumed screen that differ from the interrupted one: $restored"
case $restored in
'' | *[!0-9]*) fail "compare gave no count: $restored" ;;
*) [ "$restored" -lt 48000 ] && pass "the resumed screen shows the interrupted drawing" ||
    fail "the resumed screen differs from the interrupted one in $restored pixels" ;;
esac
sleep 5
xdotool key space
wait_gone "$saver_pid" 20 || fail "the third run did not end on a key"
finish
