#!/bin/sh
# The real saver under Xvfb at 1920 x 1080: the whole screen is the grey desk with the paper on
# it, whatever the mode. In the default 640 x 480 mode (8-bit, doubled), in the screen's own shape
# at half its size (960 x 540, 24-bit, doubled: no margin at all) and in an ordinary window
# (-window, shown at 1x), no pixel outside the paper and its shadow is black.
# With VELLIUM_E2E_SHOTS set to a folder, the screenshots taken stay there.
. "$(dirname "$0")/lib.sh"
saver_home "$@"
command -v xdotool >/dev/null && command -v import >/dev/null && command -v convert >/dev/null ||
    { echo "SKIP: xdotool or ImageMagick is not installed"; exit 77; }
xserver 1920x1080x24
unset XSCREENSAVER_WINDOW
shots=${VELLIUM_E2E_SHOTS:-$work}
mkdir -p "$shots"

# The demo drawing's sheet; the paper lies centred on the mode, its shadow 10 pixels beyond its
# right and bottom edges.
picture_w=600
picture_h=450
drawing 1 flower.rdr

# black IMAGE X0 Y0 X1 Y1: how many pixels of IMAGE outside the rectangle [X0, X1) x [Y0, Y1)
# are black (no channel above 10 %).
black() {
    convert "$1" -alpha off -fill white -draw "rectangle $2,$3 $(($4 - 1)),$(($5 - 1))" \
        -channel RGB -threshold 10% +channel -separate -evaluate-sequence max \
        -format '%[fx:round(w*h*(1-mean))]' info:
}

# paper_box MODE_W MODE_H K LEFT TOP: the rectangle of the paper and its shadow on the screen or
# in the window, for a mode shown K times enlarged with its corner at LEFT, TOP.
paper_box() {
    _ox=$((($1 - picture_w) / 2))
    _oy=$((($2 - picture_h) / 2))
    echo "$(($4 + _ox * $3)) $(($5 + _oy * $3)) $(($4 + ($1 - _ox + 9) * $3)) $(($5 + ($2 - _oy + 9) * $3))"
}

# desk NAME IMAGE MODE_W MODE_H K LEFT TOP: the check of one screenshot.
desk() {
    _name=$1
    _image=$2
    shift 2
    # shellcheck disable=SC2046
    _black=$(black "$_image" $(paper_box "$@"))
    [ "$_black" = 0 ] && pass "$_name: no black pixel outside the paper and its shadow" ||
        fail "$_name: ${_black:-?} black pixels outside the paper and its shadow"
}

# run NAME ARGS...: starts the saver, waits for strokes, and takes a screenshot of the screen.
run() {
    _name=$1
    shift
    rm -f "$data/state.dat"
    start "$@"
    wait_log "State: DS_DRAWING" 5 20 || fail "$_name: no drawing within 20 s"
    sleep 1
    import -window root "$shots/$_name.png" 2>/dev/null || fail "$_name: no screenshot"
}

settings Debug=1 Magic=5 Delay=1 HideHand=1
run fullscreen-8bit /s
desk "full screen, 640x480 8-bit" "$shots/fullscreen-8bit.png" 640 480 2 320 60
stop

settings Debug=1 Magic=5 Delay=1 HideHand=1 "DisplayMode=960x540 - True Color (24-bit)"
run fullscreen-960x540 /s
desk "full screen, 960x540 24-bit" "$shots/fullscreen-960x540.png" 960 540 2 0 0
stop

settings Debug=1 Magic=5 Delay=1 HideHand=1
run window -window
window=$(xdotool search --name '^Vellium$' 2>/dev/null | head -1)
if [ -n "$window" ]; then
    eval "$(xdotool getwindowgeometry --shell "$window")"
    convert "$shots/window.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$shots/window-only.png"
    # The largest whole factor of 640 x 480 that fits the window, centred.
    k=$((WIDTH / 640 < HEIGHT / 480 ? WIDTH / 640 : HEIGHT / 480))
    [ "$k" -ge 1 ] || k=1
    desk "in a ${WIDTH}x${HEIGHT} window" "$shots/window-only.png" 640 480 "$k" \
        $(((WIDTH - 640 * k) / 2)) $(((HEIGHT - 480 * k) / 2))
else
    fail "no window named Vellium"
fi
stop
finish
