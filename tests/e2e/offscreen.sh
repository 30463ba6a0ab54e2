#!/bin/sh
# The real saver on Qt's offscreen platform (no X server): it draws, SIGTERM saves the drawing
# and ends it with status 0 within a second, the next run resumes the saved drawing, and bad
# command lines end with status 2. Without any display it draws one picture headless and writes
# PNG pictures.
. "$(dirname "$0")/lib.sh"
saver_home "$@"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY XSCREENSAVER_WINDOW

settings Debug=1 Magic=5 Delay=1
drawing 1 flower.rdr

start /s
wait_log "State: DS_DRAWING" 5 20 || fail "no drawing within 20 s"
before=$(ms)
kill -TERM "$saver_pid"
if ended_within 3; then
    took=$(($(ms) - before))
    [ "$status" -eq 0 ] && pass "SIGTERM ends with status 0" || fail "SIGTERM: status $status"
    [ "$took" -lt 1000 ] && pass "ended in $took ms" || fail "SIGTERM took $took ms"
else
    fail "SIGTERM did not end the saver"
fi
[ -s "$data/state.dat" ] && pass "state.dat written" || fail "no state.dat"
[ -s "$data/Random.lst" ] && pass "Random.lst stored" || fail "no Random.lst"
[ "$(count "SaveDrawingState")" -ge 1 ] && [ "$(count "Deleting filelist")" -ge 1 ] &&
    pass "the drawing was saved and the library stored" || fail "no save or no teardown in the log"

start /s
wait_log "READ IN DRAWING STATE" 1 20 && pass "the second run resumes the saved drawing" ||
    fail "the second run did not resume"
wait_log "State: DS_DRAWING" 5 20 || fail "the resumed drawing does not go on"
stop
[ "$status" -eq 0 ] || fail "second SIGTERM: status $status"

for bad in "/p" "/p window" "-window-id 0" "-window-id 0x" "/q"; do
    # shellcheck disable=SC2086
    "$vellium" $bad > "$work/bad.txt" 2>&1
    code=$?
    [ "$code" -eq 2 ] && grep -q "vellium:" "$work/bad.txt" && pass "'$bad' is refused" ||
        fail "'$bad': status $code"
done
"$vellium" /p 12345 > "$work/bad.txt" 2>&1
code=$?
[ "$code" -eq 2 ] && pass "a preview for a window that does not exist is refused" ||
    fail "/p 12345: status $code"
"$vellium" --help > "$work/help.txt" 2>&1 && grep -q -- "-window-id" "$work/help.txt" &&
    pass "--help" || fail "--help"
rm -f "$data/state.dat"
env -u QT_QPA_PLATFORM TMPDIR="$work" "$vellium" /s > "$work/headless.txt" 2>&1
code=$?
pictures=$(grep -c '\.png$' "$work/headless.txt")
final=$(grep 'final\.png$' "$work/headless.txt")
[ "$code" -eq 0 ] && [ "$pictures" -ge 3 ] && [ -s "$final" ] &&
    pass "without a display: $pictures pictures, the last $final" ||
    fail "without a display: status $code, $(cat "$work/headless.txt")"
grep -q "no display is reachable" "$work/headless.txt" && pass "and it says so" ||
    fail "no word about the missing display"
finish
