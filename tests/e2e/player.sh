#!/bin/sh
# The player window (vellium --play) under Xvfb with real key presses from xdotool: it opens on a
# drawing at its start, Right steps a stroke on and Left one back (the window's title tells the
# stroke), Space plays at the live pace and pauses, the window shows the paper mid-drawing, and
# Escape closes it with status 0. A file that cannot be read and a damaged one open with their
# message and no crash; SIGTERM ends it in order.
# With VELLIUM_E2E_SHOTS set to a folder, the screenshots taken stay there.
. "$(dirname "$0")/lib.sh"
saver_home "$@"
e2e_need xdotool
xserver 1024x768x24
shots=${VELLIUM_E2E_SHOTS:-$work}
mkdir -p "$shots"
drawing=$source_dir/data/cat.rdr
strokes=$("$rdr" info "$drawing" | sed -n 's/^  strokes *\([0-9]*\) .*/\1/p')

# title: the player window's title, or nothing.
title() {
    _id=$(xdotool search --name " - Vellium$" 2>/dev/null | head -1)
    [ -n "$_id" ] && xdotool getwindowname "$_id" 2>/dev/null
}

# wait_title PATTERN SECONDS: waits until the title holds PATTERN.
wait_title() {
    _tenths=$(($2 * 10))
    while [ "$_tenths" -gt 0 ]; do
        title | grep -q -- "$1" && return 0
        sleep 0.1
        _tenths=$((_tenths - 1))
    done
    return 1
}

# stroke: the stroke the title tells.
stroke() {
    title | sed -n 's/.*stroke \([0-9]*\) of.*/\1/p'
}

# key KEY...: key presses into the window, the pointer over it (no window manager gives focus).
key() {
    xdotool mousemove 400 300
    for _k in "$@"; do
        xdotool key "$_k"
        sleep 0.3
    done
}

start --play "$drawing"
wait_title "stroke 0 of $strokes" 20 && pass "the window opens at the start of the drawing" ||
    fail "no player window: $(title) $(cat "$work/out.txt")"
key Right Right Right
wait_title "stroke 3 of" 5 && pass "Right steps a stroke on" || fail "after three Right: $(title)"
key Left
wait_title "stroke 2 of" 5 && pass "Left steps a stroke back" || fail "after Left: $(title)"
key space
sleep 3
key space
at=$(stroke)
[ "${at:-0}" -gt 4 ] && pass "Space plays (stroke $at after 3 s)" || fail "playing: $(title)"
sleep 1
[ "$(stroke)" = "$at" ] && pass "Space pauses" || fail "still playing: $(title)"
e2e_screenshot "$shots/player.png"
if command -v convert >/dev/null; then
    # The canvas's centre: the paper or a stroke, neither the desk's grey nor black.
    centre=$(convert "$shots/player.png" -format '%[pixel:p{410,300}]' info: 2>/dev/null)
    case $centre in
    "srgb(0,0,0)" | "srgb(90,90,90)" | "") fail "the canvas centre is $centre" ;;
    *) pass "the canvas shows the paper ($centre)" ;;
    esac
fi
key Escape
if ended_within 5; then
    [ "$status" -eq 0 ] && pass "Escape closes with status 0" || fail "closed with status $status"
else
    fail "Escape did not close the player"
fi

# A file that cannot be read: the message in the window, no crash.
start --play "$work/missing.rdr"
wait_title "cannot be played" 20 && pass "a missing file opens with its message" ||
    fail "missing file: $(title) $(cat "$work/out.txt")"
sleep 1
kill -0 "$saver_pid" 2>/dev/null && pass "and the player stays" || fail "the player ended"
e2e_screenshot "$shots/player-missing.png"
key Right space Left
kill -0 "$saver_pid" 2>/dev/null && pass "keys on it do nothing" || fail "keys ended the player"
stop

# A damaged file (cut short) plays, with what the player makes of it; SIGTERM while it plays
# ends it with status 0 and leaves no temporary folder.
head -c 20000 "$drawing" > "$work/cut.rdr"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
start --play "$work/cut.rdr"
wait_title "stroke 0 of" 20 && pass "a damaged file opens" || fail "damaged: $(title)"
key Right
wait_title "stroke 1 of" 5 && pass "and steps" || fail "damaged, after Right: $(title)"
[ -n "$(ls "$TMPDIR")" ] && pass "the run has its temporary folder" || fail "no temporary folder"
key space
sleep 0.5
kill -TERM "$saver_pid"
if ended_within 3; then
    [ "$status" -eq 0 ] && pass "SIGTERM ends it with status 0" || fail "SIGTERM: status $status"
else
    fail "SIGTERM did not end the player"
fi
[ -z "$(ls "$TMPDIR")" ] && pass "and the temporary folder is gone" || fail "left: $(ls "$TMPDIR")"
unset TMPDIR

"$vellium" --play > "$work/out.txt" 2>&1
[ $? -eq 2 ] && grep -q "needs a FILE" "$work/out.txt" && pass "--play without a file is refused" ||
    fail "--play without a file: $(cat "$work/out.txt")"
finish
