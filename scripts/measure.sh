#!/bin/sh
# Measures the saver under Xvfb at 1920x1080: its processor use (share of one core) while drawing
# and while pausing between drawings, each over SECONDS (default 60), and its peak memory
# (/usr/bin/time -v) in the default 640x480 8-bit mode and in 1920x1080 at 24 bits.
#   scripts/measure.sh [BUILD_DIR [SECONDS]]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${VELLIUM_BUILD_DIR:-$root/build}}
seconds=${2:-60}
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
ticks=$(getconf CLK_TCK)

# cpu PID: user + system time of the process so far, in clock ticks.
cpu() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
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
    sleep 1
    saver=$(pgrep -P "$timer" vellium)
}
# end: ends the saver; its peak memory in $peak.
end() {
    kill -TERM "$saver"
    wait "$timer" || true
    saver=""
    peak=$(awk -F': ' '/Maximum resident/ { printf "%.1f MB", $2 / 1024 }' "$work/time.txt")
}

rm -f "$XDG_DATA_HOME"/vellium/*
cp "$root"/data/*.rdr "$XDG_DATA_HOME/vellium/"
for mode in "640x480 - 256 Colors (8-bit)" "1920x1080 - True Color (24-bit)"; do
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
for mode in "640x480 - 256 Colors (8-bit)" "1920x1080 - True Color (24-bit)"; do
    run "$mode" Delay=600
    sleep 6
    pausing=$(share "$saver" "$seconds")
    end
    echo "$mode: pausing $pausing of one core over $seconds s, peak memory $peak"
done
