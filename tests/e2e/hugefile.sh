#!/bin/sh
# The real saver under Xvfb playing a 2 GB sparse render file, whose zero bytes read as millions
# of colour changes: a key after the ignore period closes it and SIGTERM ends it, each within a
# second, with status 0.
. "$(dirname "$0")/lib.sh"
saver_home "$@"
command -v xdotool >/dev/null || { echo "SKIP: xdotool is not installed"; exit 77; }
xserver 1280x1024x24
unset XSCREENSAVER_WINDOW

settings Debug=0 Magic=5 HideHand=1
# A demo drawing's preamble, header and palette, then nothing but zero bytes.
drawing 1 huge.rdr
truncate -s 1050 "$data/huge.rdr"
truncate -s 2000M "$data/huge.rdr"

# A key after the ignore period.
start /s
began=$(ms)
sleep 1
xdotool mousemove 640 512
while [ $(($(ms) - began)) -lt 7000 ]; do sleep 0.2; done
before=$(ms)
xdotool key x
if ended_within 5; then
    took=$(($(ms) - before))
    [ "$status" -eq 0 ] && [ "$took" -lt 1000 ] && pass "a key closes the saver in $took ms" ||
        fail "a key: status $status in $took ms"
else
    fail "a key did not close the saver within 5 s"
fi

# SIGTERM while the ticks work through the file.
rm -f "$data/state.dat"
start /s
sleep 3
before=$(ms)
kill -TERM "$saver_pid"
if ended_within 5; then
    took=$(($(ms) - before))
    [ "$status" -eq 0 ] && [ "$took" -lt 1000 ] && pass "SIGTERM: status 0 in $took ms" ||
        fail "SIGTERM: status $status in $took ms"
else
    fail "SIGTERM did not end the saver within 5 s"
fi
finish
