#!/bin/sh
# vellium --add-pictures: without a display, named pictures become drawings of the user's data
# folder (a bad one is told and spoils none of the others) and join the selection that the saver
# shows; under Xvfb, without files, the chooser opens, takes several pictures, the progress
# window shows while they are traced, and a box tells the end; Cancel in the progress window
# stops the tracing. The saver's library lists the new drawings.
# With VELLIUM_E2E_SHOTS set to a folder, the screenshots taken stay there (add-pictures.png is
# the chooser).
. "$(dirname "$0")/lib.sh"
saver_home "$@"
command -v xdotool >/dev/null && command -v import >/dev/null && command -v convert >/dev/null ||
    { echo "SKIP: xdotool or ImageMagick is not installed"; exit 77; }
shots=${VELLIUM_E2E_SHOTS:-$work}
mkdir -p "$shots"

# The chooser starts in the user's pictures folder.
export HOME=$work/home
pics=$HOME/Pictures
mkdir -p "$pics"
convert -seed 7 -size 1200x900 plasma:fractal -blur 0x3 "$pics/Sea View.png" || fail "convert"
convert "$pics/Sea View.png" -rotate 90 "$pics/Old House.JPG"
printf 'a shopping list, not a picture\n' > "$pics/Notes.png"

# shown: the drawings that the saver's library lists, from the debug log of a short run.
shown() {
    tr -d '\r' < "$log" | sed -n '/^In CreateDrawnArray/,/^Dumping/s/^  \([^ ]*\)$/\1/p' | sort |
        tr '\n' ' '
}

# Without a display: the files are named, the progress goes to standard error.
settings Debug=1 AllFiles=Disabled
printf '[Selected Files]\nDraw1=tree.rdr\nDraw2=\n' >> "$VELLIUM_CONFIG_DIR/Vellium.ini"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$vellium" --add-pictures "$pics/Sea View.png" "$pics/Notes.png" "$pics/Old House.JPG" \
    > "$work/headless.txt" 2>&1
status=$?
[ "$status" = 1 ] && pass "headless: status 1 when a picture is bad" ||
    fail "headless: status $status, not 1"
grep -q "Notes.png: cannot be read (is not a PNG, JPEG or BMP picture)" "$work/headless.txt" &&
    pass "headless: the bad picture is told" || fail "headless: $(cat "$work/headless.txt")"
grep -q "of 3 pictures traced" "$work/headless.txt" && pass "headless: progress on stderr" ||
    fail "headless: no progress: $(cat "$work/headless.txt")"
for d in sea-view.rdr old-house.rdr; do
    "$rdr" info "$data/$d" > /dev/null 2>&1 && pass "headless: $d is a drawing" ||
        fail "headless: $d is no drawing the saver reads"
done
[ -f "$data/tree.rdr" ] && [ -f "$data/splash.rdr" ] &&
    pass "headless: the first use brought the shipped drawings" ||
    fail "headless: the user's data folder was not filled"
ls -A "$data" | grep -v '\.rdr$' | grep -qv '^\(preview.bmp\|settings.html\)$' &&
    fail "headless: left in the data folder: $(ls -A "$data")"

xserver 1024x768x24
unset XSCREENSAVER_WINDOW

# The saver lists the selection and the new drawings, nothing else.
start -window
wait_log "Out CreateDrawnMap" 1 20 || fail "the saver's library was not built"
stop
[ "$(shown)" = "old-house.rdr sea-view.rdr tree.rdr " ] &&
    pass "the saver shows the selection and the new drawings" ||
    fail "the saver shows: $(shown)"

# window NAME [SECONDS]: waits up to SECONDS (default 20) for a shown window of that title; its
# id in $win.
window() {
    _tenths=$((${2:-20} * 10))
    while [ "$_tenths" -gt 0 ]; do
        win=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
        [ -n "$win" ] && return 0
        sleep 0.1
        _tenths=$((_tenths - 1))
    done
    return 1
}
# lit IMAGE: whether some of it is not black (a window was shown).
lit() {
    [ "$(convert "$1" -colorspace gray -format '%[fx:mean>0.05]' info:)" = 1 ]
}

# With a display and no files: the chooser. On one processor, three pictures keep the progress
# window up for a while.
for n in 1 2 3; do cp "$pics/Sea View.png" "$pics/Wave $n.png"; done
taskset -c 0 "$vellium" --add-pictures > "$work/gui.txt" 2>&1 &
gui=$!
started="$started $gui"
if window "Draw my pictures with Vellium"; then
    sleep 1
    import -window root "$shots/add-pictures.png" 2>/dev/null
    lit "$shots/add-pictures.png" && pass "the chooser opens" || fail "the chooser is not shown"
    xdotool type --delay 20 '"Wave 1.png" "Wave 2.png" "Wave 3.png" "Notes.png"'
    xdotool key Return
else
    fail "no chooser"
fi
chooser=$win
if window "Vellium: tracing your pictures"; then
    sleep 0.5
    import -window root "$shots/add-pictures-progress.png" 2>/dev/null
    lit "$shots/add-pictures-progress.png" && pass "the progress window shows" ||
        fail "the progress window is not shown"
else
    fail "no progress window"
fi
# The box at the end has the chooser's title. Three traces on one processor take a while on a
# loaded machine.
if window "Draw my pictures with Vellium" 120 && [ "$win" != "$chooser" ]; then
    import -window root "$shots/add-pictures-end.png" 2>/dev/null
    pass "a box tells the end"
    xdotool key Return
else
    fail "no box at the end"
fi
saver_pid=$gui
ended_within 30 || { fail "--add-pictures did not end"; stop; }
[ "$status" = 1 ] && pass "status 1: one of the chosen files is no picture" ||
    fail "status $status, not 1: $(cat "$work/gui.txt")"
for n in 1 2 3; do
    [ -f "$data/wave-$n.rdr" ] || fail "no drawing wave-$n.rdr: $(cat "$work/gui.txt")"
done
grep -q "Notes.png: cannot be read" "$work/gui.txt" && pass "the bad picture is told" ||
    fail "the bad picture is not told: $(cat "$work/gui.txt")"
cmp -s "$data/wave-1.rdr" "$data/sea-view.rdr" && pass "the same picture gives the same drawing" ||
    fail "wave-1.rdr and sea-view.rdr differ"

# Pictures named with a display: the progress window at once. Cancel stops: the pictures not
# finished by then give no drawing and are told, and no part of a drawing is left behind.
for n in 1 2 3 4 5 6; do cp "$pics/Sea View.png" "$pics/Stop $n.png"; done
taskset -c 0 "$vellium" --add-pictures "$pics/Stop 1.png" "$pics/Stop 2.png" "$pics/Stop 3.png" \
    "$pics/Stop 4.png" "$pics/Stop 5.png" "$pics/Stop 6.png" > "$work/cancel.txt" 2>&1 &
saver_pid=$!
started="$started $saver_pid"
if window "Vellium: tracing your pictures"; then
    xdotool windowfocus --sync "$win" key Escape
    window "Draw my pictures with Vellium" 120 && xdotool key Return ||
        fail "cancel: no box at the end"
else
    fail "cancel: no progress window"
fi
ended_within 30 || { fail "cancel: --add-pictures did not end"; stop; }
[ "$status" = 1 ] && pass "cancel: status 1" || fail "cancel: status $status, not 1"
made=$(ls "$data" | grep -c '^stop-[1-6]\.rdr$')
[ "$made" -lt 6 ] && pass "cancel: $made of 6 pictures drawn before the end" ||
    fail "cancel: every picture was drawn"
grep -q "Stop 6.png: stopped before it was traced" "$work/cancel.txt" &&
    pass "cancel: the pictures not drawn are told" || fail "cancel: $(cat "$work/cancel.txt")"
parts=$(ls -A "$data" | grep -c '\.part-')
[ "$parts" = 0 ] && pass "cancel: no part of a drawing is left" ||
    fail "cancel: left behind: $(ls -A "$data" | grep '\.part-')"

finish
