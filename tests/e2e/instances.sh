#!/bin/sh
# One saver per user and display. Savers on two X servers draw side by side; another start on
# the first display, however its name is spelled, says that another Vellium covers it and ends
# with status 0 while the first draws on. A start without a display refused by the lock says so
# too, ends with status 0 and leaves no folder of pictures. The locks are files of the runtime
# folder named after the displays.
. "$(dirname "$0")/lib.sh"
saver_home "$@"
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
command -v flock >/dev/null || { echo "SKIP: flock is not installed"; exit 77; }
unset WAYLAND_DISPLAY QT_QPA_PLATFORM XSCREENSAVER_WINDOW

# launch NAME DISPLAY ARGS...: a saver in the background on DISPLAY with its own data folder
# $work/NAME (debug log $work/NAME/share/vellium/debug.txt) and output $work/NAME.txt; the same
# user and runtime folder as every other. Its process in $pid.
launch() {
    _name=$1 _display=$2
    shift 2
    mkdir -p "$work/$_name/config" "$work/$_name/share/vellium"
    printf '[Configuration]\nDebug=1\nMagic=1\nDelay=1\n' > "$work/$_name/config/Vellium.ini"
    cp "$data"/*.rdr "$work/$_name/share/vellium/"
    DISPLAY=$_display VELLIUM_CONFIG_DIR=$work/$_name/config XDG_DATA_HOME=$work/$_name/share \
        "$vellium" "$@" > "$work/$_name.txt" 2>&1 &
    pid=$!
    started="$started $pid"
}

# draws NAME SECONDS: whether that saver's log shows a drawing by then.
draws() {
    _tenths=$(($2 * 10))
    while [ "$_tenths" -gt 0 ]; do
        tr -d '\r' 2>/dev/null < "$work/$1/share/vellium/debug.txt" |
            grep -q "State: DS_DRAWING" && return 0
        sleep 0.1
        _tenths=$((_tenths - 1))
    done
    return 1
}

# ends PID SECONDS: whether the process has ended by then; its status in $status.
ends() {
    _tenths=$(($2 * 10))
    while [ "$_tenths" -gt 0 ]; do
        if ! kill -0 "$1" 2>/dev/null; then
            wait "$1"
            status=$?
            return 0
        fi
        sleep 0.1
        _tenths=$((_tenths - 1))
    done
    return 1
}

drawing 1 flower.rdr
fresh_server -noreset
first=$display
fresh_server -noreset
second=$display

launch one "$first" /s
one=$pid
draws one 20 && pass "a saver draws on $first" || fail "no drawing on $first: $(cat "$work/one.txt")"
launch two "$second" /s
two=$pid
draws two 20 && pass "another saver draws on $second beside it" ||
    fail "no saver on $second beside the one on $first: $(cat "$work/two.txt")"

number=${first#:}
for spelling in "$first" "$first.0" "unix:$number"; do
    launch three "$spelling" /s
    if ends "$pid" 5; then
        [ "$status" -eq 0 ] && pass "another start on $spelling ends with status 0" ||
            fail "another start on $spelling: status $status"
        grep -q "vellium: another Vellium already covers display $first.0; this one ends" \
            "$work/three.txt" && pass "and says that another Vellium covers it" ||
            fail "another start on $spelling says: $(cat "$work/three.txt")"
    else
        fail "another start on $spelling draws beside the first"
    fi
done
kill -0 "$one" 2>/dev/null && draws one 1 && pass "the first saver draws on" ||
    fail "the first saver has gone"
ls "$XDG_RUNTIME_DIR" > "$work/locks.txt"
grep -qx "vellium-screen-%3A$number.0.lock" "$work/locks.txt" &&
    grep -qx "vellium-screen-%3A${second#:}.0.lock" "$work/locks.txt" &&
    pass "one lock file per display" || fail "lock files: $(cat "$work/locks.txt")"

for saver in "$one" "$two"; do
    kill -TERM "$saver"
    ends "$saver" 5 && [ "$status" -eq 0 ] || fail "SIGTERM: status ${status:-none}"
done

# Without a display: the headless saver stands aside for the one that holds its lock.
exec 8> "$XDG_RUNTIME_DIR/vellium-screen.lock"
flock -n 8 || fail "cannot hold the lock of the headless screen"
env -u DISPLAY TMPDIR="$work" "$vellium" /s 8>&- > "$work/headless.txt" 2>&1
code=$?
exec 8>&-
[ "$code" -eq 0 ] && grep -q "vellium: another Vellium already covers the screen; this one ends" \
    "$work/headless.txt" && ! grep -q "nothing was drawn" "$work/headless.txt" &&
    pass "a headless start refused by the lock: status 0 and a word" ||
    fail "a headless start refused by the lock: status $code, $(cat "$work/headless.txt")"
ls -d "$work"/vellium-headless-* > /dev/null 2>&1 && fail "a folder of pictures is left behind" ||
    pass "no folder of pictures is left behind"
finish
