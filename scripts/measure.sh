#!/bin/sh
# Measures the saver under Xvfb at 1920x1080: its processor use (share of one core) while drawing
# and while pausing between drawings, each over SECONDS (default 60), and its peak memory
# (/usr/bin/time -v) in the default 640x480 8-bit mode and in 1920x1080 at 24 bits. Then, with
# the hand hidden at the fastest hand speed, how long one drawing takes on the screen beside the
# time `rdr info --no-hand` gives it, and the processor share meanwhile. Last, at default settings
# on one drawing, the share while drawing against its floor: the frames per second `rdr info`
# counts times the cost of one composed frame that bench_frame measures, and beside it the X
# server's own share meanwhile.
#   scripts/measure.sh [BUILD_DIR [SECONDS [PARTS]]]
# PARTS: any of drawing, pausing, hidden, floor (default all four).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${VELLIUM_BUILD_DIR:-$root/build}}
seconds=${2:-60}
parts=${3:-"drawing pausing hidden floor"}
work=$(mktemp -d "${TMPDIR:-/tmp}/vellium-measure.XXXXXX")
xvfb=""
saver=""
trap 'kill $saver $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export VELLIUM_CONFIG_DIR=$work/config XDG_DATA_HOME=$work/share XDG_RUNTIME_DIR=$work/run
mkdir -p "$VELLIUM_CONFIG_DIR" "$XDG_DATA_HOME/vellium" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp 9> "$work/display" 2>/dev/null &
xvfb=$!
while [ ! -s "$work/display" ]; do sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
# Processor time in nanoseconds: a drawing's share is well under 1 % of a core, a few clock ticks
# over a run, so the ticks of /proc/PID/stat would round it to whole tens of percent.
ticks=1000000000

# cpu PID: the time its threads have run so far, in nanoseconds.
cpu() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%.0f\n", t }'
}
# share PID SECONDS: the process's use of one core over the next SECONDS, in percent.
share() {
    a=$(cpu "$1")
    sleep "$2"
    b=$(cpu "$1")
    awk -v d=$((b - a)) -v t="$ticks" -v s="$2" 'BEGIN { printf "%.2f%%", 100 * d / t / s }'
}
# run MODE SETTINGS...: starts the saver under /usr/bin/time with these settings.
run() {
    mode=$1
    shift
    printf '[Configuration]\nDisplayMode=%s\n' "$mode" > "$VELLIUM_CONFIG_DIR/Vellium.ini"
    for line in "$@"; do printf '%s\n' "$line" >> "$VELLIUM_CONFIG_DIR/Vellium.ini"; done
    /usr/bin/time -v -o "$work/time.txt" "$build/vellium" /s > "$work/out.txt" 2>&1 &
    timer=$!
    until saver=$(pgrep -P "$timer" vellium); do sleep 0.01; done
}
# end: ends the saver; its peak memory in $peak.
end() {
    kill -TERM "$saver"
    wait "$timer" || true
    saver=""
    peak=$(awk -F': ' '/Maximum resident/ { printf "%.1f MB", $2 / 1024 }' "$work/time.txt")
}

want() {
    case " $parts " in *" $1 "*) return 0 ;; esac
    return 1
}

rm -f "$XDG_DATA_HOME"/vellium/*
cp "$root"/data/*.rdr "$XDG_DATA_HOME/vellium/"
want drawing && for mode in "640x480 - 256 Colors (8-bit)" "1920x1080 - True Color (24-bit)"; do
    run "$mode"
    sleep 4
    drawing=$(share "$saver" "$seconds")
    end
    echo "$mode: drawing $drawing of one core over $seconds s, peak memory $peak"
done

# Pausing: a drawing of one stroke, then a long delay.
rm -f "$XDG_DATA_HOME"/vellium/*
printf 'format plain\nheader 600 450\npalette cube\nfill\nstroke 100,100 200,200\n' |
    "$build/rdr" asm - -o "$XDG_DATA_HOME/vellium/short.rdr" > /dev/null
want pausing && for mode in "640x480 - 256 Colors (8-bit)" "1920x1080 - True Color (24-bit)"; do
    run "$mode" Delay=600
    sleep 6
    pausing=$(share "$saver" "$seconds")
    end
    echo "$mode: pausing $pausing of one core over $seconds s, peak memory $peak"
done

# The hand hidden: one drawing, timed as rdr info times it, from the start of the run (the debug
# log's first line) to the pause after the drawing.
drawing=cameraman.rdr
want hidden && for mode in "640x480 - 256 Colors (8-bit)" "1920x1080 - True Color (24-bit)"; do
    size=$(echo "$mode" | awk '{ print $1 }')
    bits=$(echo "$mode" | sed 's/.*(\([0-9]*\)-bit).*/\1/')
    rm -f "$XDG_DATA_HOME"/vellium/*
    cp "$root/data/$drawing" "$XDG_DATA_HOME/vellium/"
    expected=$("$build/rdr" info --no-hand --hand-speed 100 --mode "${size}x$bits" "$root/data/$drawing" |
        awk '$1 == "time" { print $2 }')
    log=$XDG_DATA_HOME/vellium/debug.txt
    run "$mode" Delay=600 HideHand=1 HandSpeed=100 Debug=1
    while [ ! -s "$log" ]; do sleep 0.01; done
    t0=$(date +%s.%N)
    a=$(cpu "$saver")
    while ! grep -q "State: DS_PAUSING" "$log" 2>/dev/null; do sleep 0.01; done
    t1=$(date +%s.%N)
    b=$(cpu "$saver")
    end
    awk -v m="$mode" -v t0="$t0" -v t1="$t1" -v e="$expected" -v d=$((b - a)) -v k="$ticks" \
        -v p="$peak" 'BEGIN { s = t1 - t0; printf "%s, hand hidden: %s drawn in %.2f s (rdr info: %s s, %.2fx), %.1f%% of one core, peak memory %s\n", m, "'"$drawing"'", s, e, s / e, 100 * d / k / s, p }'
done

# The floor: the frames of the drawing at its own pace, each at what bench_frame says one costs.
want floor && [ -x "$build/bench_frame" ] && for mode in "640x480 - 256 Colors (8-bit)"; do
    rm -f "$XDG_DATA_HOME"/vellium/*
    cp "$root/data/$drawing" "$XDG_DATA_HOME/vellium/"
    fps=$("$build/rdr" info --json "$root/data/$drawing" | tr ',' '\n' |
        awk -F': ' '/"seconds"/ { s = $2 } /"frames"/ { f = $2 } END { print f / s }')
    frame=$("$build/bench_frame" --benchmark_filter='BM_HandFrame/w:640/h:480/bits:8$' \
        --benchmark_min_time=0.5 2>/dev/null |
        awk '/^BM_HandFrame/ { v = $4; u = $5; if (u == "ns") v /= 1000; if (u == "ms") v *= 1000; print v }')
    run "$mode"
    sleep 4
    # The X server's share over the same time: what the saver leaves to it (the enlargement).
    x0=$(cpu "$xvfb")
    drawing_share=$(share "$saver" "$seconds")
    x1=$(cpu "$xvfb")
    end
    awk -v m="$mode" -v s="$drawing_share" -v f="$fps" -v c="$frame" -v x=$((x1 - x0)) -v k="$ticks" \
        -v t="$seconds" 'BEGIN {
        floor = f * c / 1e4; sub("%", "", s)
        printf "%s, default settings: %s drawing %.2f%% of one core; %.1f frames/s x %.2f us a frame = %.3f%%; %.1f times the floor (the X server meanwhile: %.2f%%)\n", m, "'"$drawing"'", s, f, c, floor, s / floor, 100 * x / k / t }'
done
