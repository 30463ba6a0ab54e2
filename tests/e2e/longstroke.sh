#!/bin/sh
# The real saver under Xvfb in the middle of long strokes and far travels: SIGTERM ends it within
# a second with status 0 and the drawing saved at the end of the stroke (a command boundary, where
# a resume can go on); a key is answered at once, in the ignore period and after it; a stroke of
# 200000 points does not hold the end; a travel to a damaged file's point 65535, 65535 takes
# seconds, not minutes.
# With VELLIUM_E2E_SHOTS set to a folder, the screenshots taken stay there.
. "$(dirname "$0")/lib.sh"
saver_home "$@"
command -v xdotool >/dev/null || { echo "SKIP: xdotool is not installed"; exit 77; }
xserver 1920x1080x24
unset XSCREENSAVER_WINDOW
shots=${VELLIUM_E2E_SHOTS:-$work}
mkdir -p "$shots"

# drawing_file NAME LEAD POINTS: a drawing of LEAD short strokes (some seconds of drawing, so
# that the ignore period ends at a tick), then one stroke of POINTS points to and fro across the
# sheet, then one command more: the long stroke ends 6 bytes before the end of the file.
# POINTS 0: two strokes whose first point is 65535, 65535 instead, as in a damaged file.
drawing_file() {
    awk -v lead="$2" -v n="$3" 'BEGIN {
        print "format plain"; print "header 600 450"; print "palette cube"
        print "color 0 a40000"; print "pensize 2"
        for (i = 0; i < lead; i++) printf "stroke %d,100 %d,110\n", 100 + 20 * i, 110 + 20 * i
        if (n == 0) {
            print "stroke 65535,65535 0,0"; print "stroke 65535,65535 0,0"
        } else {
            printf "stroke"
            for (i = 0; i < n; i++) printf " %d,%d", (i % 2) ? 580 : 20, 20 + (i * 41) % 410
            print ""
        }
        print "density 5"
    }' > "$work/$1.txt"
    mkdir -p "$work/drawings"
    "$rdr" asm "$work/$1.txt" -o "$work/drawings/$1" >/dev/null || { echo "FAIL: rdr asm $1"; exit 1; }
}

# only NAME: NAME is the one drawing of the data folder, and nothing is saved yet.
only() {
    find "$data" -maxdepth 1 -name '*.rdr' -delete
    rm -f "$data/state.dat" "$data/Random.lst"
    cp "$work/drawings/$1" "$data/"
}

# saved_at_stroke_end NAME: state.dat holds NAME at the command after its stroke.
saved_at_stroke_end() {
    [ -s "$data/state.dat" ] || { echo "no state.dat"; return 1; }
    _pos=$(od -An -t d4 -j 260 -N 4 "$data/state.dat" | tr -d ' ')
    _end=$(($(wc -c < "$data/$1") - 6))
    [ "$_pos" = "$_end" ] || { echo "saved at $_pos, the stroke ends at $_end"; return 1; }
}

# ends_within_a_second LABEL COMMAND...: COMMAND asks the saver to end; it must end with status 0
# within a second.
ends_within_a_second() {
    _label=$1
    shift
    _before=$(ms)
    "$@"
    if ended_within 3; then
        _took=$(($(ms) - _before))
        [ "$status" -eq 0 ] && [ "$_took" -lt 1000 ] && pass "$_label ends with status 0 in $_took ms" ||
            fail "$_label: status $status in $_took ms"
    else
        fail "$_label did not end the saver within 3 s"
        stop
    fi
}
# term_within_a_second WHAT: SIGTERM ends the saver within a second with status 0.
term_within_a_second() {
    ends_within_a_second "$1: SIGTERM" kill -TERM "$saver_pid"
}

lead=30
drawing_file long.rdr 0 1000
drawing_file led.rdr $lead 1000
drawing_file huge.rdr 0 200000
drawing_file far.rdr $lead 0

# SIGTERM in the middle of a stroke of 1000 points (it would take 25 minutes to draw).
settings Debug=1 Magic=1 Delay=1
only long.rdr
start /s
wait_log "State: DS_DRAWING" 1 20 || fail "no drawing within 20 s"
sleep 1.5
centre=$(command -v import >/dev/null && import -window root "$shots/long-stroke.png" 2>/dev/null &&
    convert "$shots/long-stroke.png" -format '%[pixel:p{960,540}]' info: 2>/dev/null)
[ -z "$centre" ] || [ "$centre" != "srgb(0,0,0)" ] || fail "the screen is black during the stroke"
term_within_a_second "1000-point stroke"
why=$(saved_at_stroke_end long.rdr) && pass "the drawing is saved at the end of the stroke" ||
    fail "1000-point stroke: $why"

# A key in the ignore period, in the middle of the stroke, is refused at once.
settings Debug=1 Magic=30 Delay=1
only long.rdr
start /s
wait_log "State: DS_DRAWING" 1 20 || fail "no drawing within 20 s"
sleep 1
before=$(ms)
xdotool key x
if wait_log "    !OK to WM_CLOSE" 1 1; then
    pass "a key in the middle of the stroke is refused within a second ($(($(ms) - before)) ms)"
else
    fail "a key in the middle of the stroke is not seen within a second"
fi
stop

# After the ignore period, a key in the middle of the stroke closes the saver at once, and the
# drawing is saved at the end of the stroke.
settings Debug=1 Magic=1 Delay=1
only led.rdr
start /s
wait_log "State: DS_DRAWING" $((lead + 1)) 20 || fail "the long stroke does not begin within 20 s"
sleep 1
ends_within_a_second "a key in the middle of the stroke: the key" xdotool key x
why=$(saved_at_stroke_end led.rdr) && pass "the key's close saves at the end of the stroke" ||
    fail "key: $why"

# A stroke of 200000 points (800 KB) does not hold the end: it is cut, and the drawing saved at
# the command after it.
only huge.rdr
start /s
wait_log "State: DS_DRAWING" 1 20 || fail "no drawing within 20 s"
sleep 1.5
term_within_a_second "200000-point stroke"
why=$(saved_at_stroke_end huge.rdr) && pass "the cut stroke is saved at the next command" ||
    fail "200000-point stroke: $why"

# A damaged file's first points 65535, 65535: the travels there take seconds, and a key during
# them is answered at once.
time_line=$("$rdr" info "$work/drawings/far.rdr" | grep '^  time')
echo "$time_line" | grep -Eq '^  time +[0-9.]+ s ' && pass "rdr info: the far travels take seconds" ||
    fail "rdr info: $time_line"
only far.rdr
start /s
wait_log "State: DS_DRAWING" $((lead + 1)) 20 || fail "the far travel does not begin within 20 s"
sleep 0.5
ends_within_a_second "a key during a far travel: the key" xdotool key x
finish
