#!/bin/sh
# The real saver under Xvfb with real input from xdotool: a key during the ignore period is
# absorbed and one after it closes the saver; the next run resumes the saved drawing; N starts
# the next drawing; SIGTERM saves and ends with status 0 within a second; drawn into a foreign
# window (as XScreenSaver asks), it ends with status 0 also when that window has gone; the
# preview shows its first tile inside the given window and ends with it.
# With VELLIUM_E2E_SHOTS set to a folder, the screenshots taken stay there.
. "$(dirname "$0")/lib.sh"
saver_home "$@"
command -v xdotool >/dev/null || { echo "SKIP: xdotool is not installed"; exit 77; }
xserver 1920x1080x24
unset XSCREENSAVER_WINDOW
shots=${VELLIUM_E2E_SHOTS:-$work}
mkdir -p "$shots"

# shot NAME: a screenshot of the whole screen; answers the colour at its centre.
shot() {
    command -v import >/dev/null || { echo "none"; return; }
    import -window root "$shots/$1.png" 2>/dev/null
    convert "$shots/$1.png" -format '%[pixel:p{960,540}]' info: 2>/dev/null
}

settings Debug=1 Magic=5 Delay=1
drawing 1 flower.rdr
drawing 2 other.rdr

# A key in the ignore period is absorbed; one after it closes the saver and saves the drawing.
start /s
wait_log "State: DS_DRAWING" 1 20 || fail "no drawing within 20 s"
began=$(ms)
xdotool mousemove 960 540
sleep 0.5
xdotool key x
wait_log "    !OK to WM_CLOSE" 1 5 && pass "a key in the ignore period is absorbed" ||
    fail "no refused close in the log"
kill -0 "$saver_pid" 2>/dev/null && pass "the saver runs on" || fail "the early key ended the saver"
centre=$(shot mid-drawing)
[ "$centre" = none ] || { [ "$centre" != "srgb(0,0,0)" ] && pass "the screen shows the paper ($centre)" ||
    fail "the screen centre is black"; }
while [ $(($(ms) - began)) -lt 7000 ]; do sleep 0.2; done
xdotool key x
if ended_within 3; then
    [ "$status" -eq 0 ] && pass "a key after the ignore period closes with status 0" ||
        fail "closed with status $status"
else
    fail "a key after the ignore period did not close the saver"
fi
[ "$(count "WM_MYCLOSE: We're done!")" -eq 1 ] && pass "both close phases ran" ||
    fail "no second close phase"
[ -s "$data/state.dat" ] && pass "state.dat written" || fail "no state.dat"

# The next run resumes it; N starts the next drawing; SIGTERM ends within a second.
start /s
wait_log "READ IN DRAWING STATE" 1 20 && pass "the second run resumes the saved drawing" ||
    fail "no resume"
wait_log "State: DS_DRAWING" 3 20 || fail "the resumed drawing does not go on"
starts=$(count "State: DS_START")
xdotool key n
wait_log "State: DS_START" $((starts + 1)) 5 && pass "N starts the next drawing" ||
    fail "N did not start the next drawing"
wait_log "State: DS_DRAWING" $(($(count "State: DS_DRAWING") + 3)) 20
before=$(ms)
kill -TERM "$saver_pid"
if ended_within 3; then
    took=$(($(ms) - before))
    [ "$status" -eq 0 ] && [ "$took" -lt 1000 ] && pass "SIGTERM: status 0 in $took ms" ||
        fail "SIGTERM: status $status in $took ms"
else
    fail "SIGTERM did not end the saver"
fi
[ "$(count "SaveDrawingState")" -ge 1 ] && pass "SIGTERM saved the drawing" || fail "no save"

# Inside a window of someone else's, as XScreenSaver gives: -window-id and XSCREENSAVER_WINDOW.
foreign() {
    command -v xmessage >/dev/null || { echo "skipped: no xmessage for a foreign window"; return 1; }
    xmessage -geometry 725x407+100+100 -name host "host window" &
    host_pid=$!
    host=""
    _tenths=50
    while [ -z "$host" ] && [ "$_tenths" -gt 0 ]; do
        host=$(xdotool search --name '^host$' 2>/dev/null | head -1)
        sleep 0.1
        _tenths=$((_tenths - 1))
    done
    [ -n "$host" ] || { fail "no host window"; kill "$host_pid"; return 1; }
}
if foreign; then
    start --root --window-id "$host"
    wait_log "State: DS_DRAWING" 3 20 && pass "draws into a foreign window" ||
        fail "no drawing in the foreign window"
    inside=$(shot foreign-window)
    [ "$inside" = none ] || true
    kill "$host_pid"
    wait "$host_pid" 2>/dev/null
    sleep 0.2
    before=$(ms)
    kill -TERM "$saver_pid"
    if ended_within 3; then
        took=$(($(ms) - before))
        [ "$status" -eq 0 ] && [ "$took" -lt 1000 ] &&
            pass "SIGTERM after the window has gone: status 0 in $took ms" ||
            fail "SIGTERM after the window has gone: status $status in $took ms"
    else
        fail "SIGTERM after the window has gone did not end the saver"
    fi
fi
if foreign; then
    XSCREENSAVER_WINDOW=$host start --root
    wait_log "State: DS_DRAWING" 3 20 || fail "no drawing in XSCREENSAVER_WINDOW"
    saves=$(count "SaveDrawingState")
    kill "$host_pid"
    wait "$host_pid" 2>/dev/null
    if ended_within 4; then
        [ "$status" -eq 0 ] && pass "the saver ends by itself when its window goes" ||
            fail "ended with status $status when its window went"
        [ "$(count "SaveDrawingState")" -gt "$saves" ] && pass "and saves the drawing" ||
            fail "no save when the window went"
    else
        fail "the saver runs on after its window has gone"
    fi
fi
if foreign; then
    cp "$source_dir/data/preview.bmp" "$data/" 2>/dev/null
    start /p "$host"
    wait_log "WM_CREATE" 1 10 || fail "no preview window"
    sleep 1
    tile=$(shot preview)
    if [ "$tile" != none ] && [ -s "$data/preview.bmp" ]; then
        # The host window shows the first tile stretched over it: sampled back to 150 x 112, its
        # pixels are the tile's own, which neither the white host window, nor a black pane, nor
        # another tile would give.
        eval "$(xdotool getwindowgeometry --shell "$host")"
        convert "$shots/preview.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage -filter point \
            -resize '150x112!' "$work/shown.png"
        convert "$data/preview.bmp" -crop 150x112+0+0 +repage "$work/tile.png"
        differ=$(compare -metric AE -fuzz 2% "$work/shown.png" "$work/tile.png" null: 2>&1 |
            awk '{ printf "%d", $1 }')
        # Less than 1 % of the tile's pixels may differ where sampling meets an edge.
        [ -n "$differ" ] && [ "$differ" -lt 168 ] &&
            pass "the preview shows the first tile ($differ of 16800 pixels differ)" ||
            fail "the host window does not show the first tile (${differ:-?} of 16800 pixels differ)"
    fi
    kill "$host_pid"
    wait "$host_pid" 2>/dev/null
    if ended_within 4; then
        [ "$status" -eq 0 ] && pass "the preview ends with its window" ||
            fail "the preview ended with status $status"
    else
        fail "the preview runs on after its window has gone"
    fi
fi
# Without preview.bmp the preview shows its message box; SIGTERM still ends it at once.
if foreign; then
    rm -f "$data/preview.bmp"
    start /p "$host"
    wait_log "WM_CREATE" 1 10 || fail "no preview window"
    sleep 1
    before=$(ms)
    kill -TERM "$saver_pid"
    if ended_within 3; then
        took=$(($(ms) - before))
        [ "$status" -eq 0 ] && [ "$took" -lt 1000 ] &&
            pass "SIGTERM with the message box open: status 0 in $took ms" ||
            fail "SIGTERM with the message box open: status $status in $took ms"
    else
        fail "SIGTERM did not end the preview that shows its message box"
    fi
    kill "$host_pid"
    wait "$host_pid" 2>/dev/null
fi
finish
