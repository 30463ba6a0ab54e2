#!/bin/sh
# The saver and its X server. A start on a fresh server that ends when its last client leaves
# (-terminate; a server without -noreset resets then, and a connection made during the reset
# fails) draws: the display check keeps its connection until Qt has its own. A display that
# cannot be reached, and a Qt platform that cannot start, are a message and status 1, never an
# abort. When the server dies in the middle of a drawing, the saver ends with status 1 within a
# second and has written state.dat and Random.lst first; the next run resumes the drawing.
. "$(dirname "$0")/lib.sh"
saver_home "$@"
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
unset WAYLAND_DISPLAY QT_QPA_PLATFORM XSCREENSAVER_WINDOW

# drawing_or_end SECONDS: waits until the saver draws (true) or has ended (false).
drawing_or_end() {
    _tenths=$(($1 * 10))
    while [ "$_tenths" -gt 0 ]; do
        [ "$(count "State: DS_DRAWING")" -ge 1 ] && return 0
        kill -0 "$saver_pid" 2>/dev/null || return 1
        sleep 0.1
        _tenths=$((_tenths - 1))
    done
    return 1
}

settings Debug=1 Magic=1 Delay=1
# Many short strokes: the saver reads its messages between them often.
{
    printf '%s\n' "format pressure" "header 600 450" "palette cube" "fill" "color 0 204a87" \
        "brush soft" "pensize 3"
    awk 'BEGIN {
        for (i = 0; i < 650; i++) {
            x = 40 + (i % 26) * 20; y = 30 + int(i / 26) * 16
            printf "stroke %d,%d %d,%d@8 %d,%d@11\n", x, y, x + 6, y + 3, x + 12, y + 6
        }
    }'
} | "$rdr" asm - -o "$data/strokes.rdr" > /dev/null || { echo "FAIL: no drawing"; exit 1; }

# A server that ends with its last client: the check's connection must not be that client.
for run in 1 2 3; do
    fresh_server -terminate
    export DISPLAY=$display
    start /s
    if drawing_or_end 20; then
        pass "start $run on a fresh server draws"
        stop
        [ "$status" -eq 0 ] || fail "start $run: SIGTERM ended it with status $status"
    else
        ended_within 1
        fail "start $run on a fresh server: $(tr '\n' ' ' < "$work/out.txt")"
    fi
    wait "$server" 2>/dev/null
done

# Displays that cannot be reached.
unused=990
while [ -e "/tmp/.X11-unix/X$unused" ] || [ -e "/tmp/.X$unused-lock" ]; do unused=$((unused + 1)); done
for role in /s /c; do
    DISPLAY=:$unused "$vellium" $role > "$work/unreachable.txt" 2>&1
    code=$?
    [ "$code" -eq 1 ] && grep -q "vellium: cannot reach the display :$unused" "$work/unreachable.txt" &&
        pass "$role on a display that is not there: status 1 and a word" ||
        fail "$role on a display that is not there: status $code, $(cat "$work/unreachable.txt")"
done
env -u DISPLAY QT_QPA_PLATFORM=xcb "$vellium" /s > "$work/noplatform.txt" 2>&1
code=$?
[ "$code" -eq 1 ] && grep -q "vellium: cannot reach the display" "$work/noplatform.txt" &&
    pass "a Qt platform that cannot start: status 1 and a word" ||
    fail "a Qt platform that cannot start: status $code, $(tail -2 "$work/noplatform.txt")"

# The server dies under the saver, at several moments of a drawing.
for pause in 0.05 0.3 0.55 0.8 1.1; do
    fresh_server -noreset
    export DISPLAY=$display
    rm -f "$data/state.dat" "$data/Random.lst"
    start /s
    wait_log "State: DS_DRAWING" 3 20 || fail "no drawing before the server dies"
    sleep "$pause"
    before=$(ms)
    kill -KILL "$server"
    wait "$server" 2>/dev/null
    if ended_within 5; then
        took=$(($(ms) - before))
        [ "$status" -eq 1 ] && [ "$took" -lt 1000 ] &&
            pass "the server dies after $pause s: status 1 in $took ms" ||
            fail "the server dies after $pause s: status $status in $took ms"
    else
        fail "the saver runs on after its server died"
    fi
    [ -s "$data/state.dat" ] && pass "state.dat written" || fail "no state.dat after $pause s"
    [ -s "$data/Random.lst" ] && pass "Random.lst written" || fail "no Random.lst after $pause s"
    [ "$(count CleanUp)" -eq 1 ] || fail "no teardown after $pause s"
done
fresh_server -noreset
export DISPLAY=$display
start /s
wait_log "READ IN DRAWING STATE" 1 20 && pass "the next run resumes the drawing" ||
    fail "the next run does not resume"
wait_log "State: DS_DRAWING" 2 20 || fail "the resumed drawing does not go on"
stop
[ "$status" -eq 0 ] || fail "the resumed run ended with status $status"
finish
