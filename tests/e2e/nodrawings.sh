#!/bin/sh
# The real saver under Xvfb with a data folder that holds no drawing (empty, or missing), full
# screen and in a window: it says so once on standard error, shows the grey desk with a note
# rather than a black screen, absorbs a key in the ignore period and closes with status 0 on a
# key after it.
# With VELLIUM_E2E_SHOTS set to a folder, the screenshots taken stay there.
. "$(dirname "$0")/lib.sh"
saver_home "$@"
command -v xdotool >/dev/null || { echo "SKIP: xdotool is not installed"; exit 77; }
xserver 1920x1080x24
unset XSCREENSAVER_WINDOW
shots=${VELLIUM_E2E_SHOTS:-$work}
mkdir -p "$shots"

# colour NAME X Y: the colour of a pixel of the screenshot NAME, or "none" without ImageMagick.
colour() {
    command -v convert >/dev/null || { echo none; return; }
    convert "$shots/$1.png" -format "%[pixel:p{$2,$3}]" info: 2>/dev/null
}

empty=$work/empty
mkdir -p "$empty"
for folder in "$empty" "$work/missing"; do
    for surface in /s -window; do
        what="$(basename "$folder") folder, $surface"
        settings "DataPath=$folder" Magic=5
        start $surface
        began=$(ms)
        sleep 1.5
        xdotool mousemove 960 540
        xdotool key x
        sleep 0.5
        kill -0 "$saver_pid" 2>/dev/null && pass "$what: a key in the ignore period is absorbed" ||
            fail "$what: the saver ended in the ignore period"
        if [ "$surface" = /s ] && command -v import >/dev/null; then
            name="nodrawings-$(basename "$folder")"
            import -window root "$shots/$name.png" 2>/dev/null
            # 640x480 shown twice as large, centred: the note at the centre, the desk around it.
            centre=$(colour "$name" 960 540)
            desk=$(colour "$name" 400 120)
            # ImageMagick names a grey pixel gray(90) or srgb(90,90,90).
            case "$desk" in
            "gray(90)" | "srgb(90,90,90)") [ "$centre" != "$desk" ] ;;
            *) false ;;
            esac && pass "$what: the desk ($desk) with a note ($centre)" ||
                fail "$what: desk $desk, centre $centre"
        fi
        while [ $(($(ms) - began)) -lt 7500 ]; do sleep 0.2; done
        xdotool key x
        if ended_within 3; then
            [ "$status" -eq 0 ] && pass "$what: a key after the ignore period closes with status 0" ||
                fail "$what: closed with status $status"
        else
            fail "$what: a key after the ignore period did not close the saver"
            stop
        fi
        lines=$(grep -c "vellium: no drawing to show: $folder/ holds no render file that opens" \
            "$work/out.txt")
        [ "$lines" -eq 1 ] && pass "$what: one line on standard error names the folder" ||
            { fail "$what: $lines lines name the folder"; cat "$work/out.txt"; }
    done
done
finish
