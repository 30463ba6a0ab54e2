# lib.sh - what the end-to-end tests share: a private home for the saver (settings file, data
# folder with demo drawings, runtime folder), waiting for lines of its debug log, starting and
# ending it, and a private X server.
#
# Sourced by the tests with the build folder as $1; every test runs in its own temporary folder,
# removed at the end with everything it started.

set -u
build=${1:?usage: $0 BUILD_DIR}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
vellium=$build/vellium
rdr=$build/rdr
[ -x "$vellium" ] && [ -x "$rdr" ] || { echo "SKIP: $vellium or $rdr not built"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vellium-e2e.XXXXXX")
export VELLIUM_CONFIG_DIR=$work/config XDG_DATA_HOME=$work/share XDG_RUNTIME_DIR=$work/run
data=$XDG_DATA_HOME/vellium
log=$data/debug.txt
mkdir -p "$VELLIUM_CONFIG_DIR" "$data" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
saver_pid=""
xvfb_pid=""
failures=0

started=""

cleanup() {
    for pid in $started; do kill -KILL "$pid" 2>/dev/null; done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() {
    echo "ok: $*"
}
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed; the last debug log:"
        if [ -f "$log" ]; then tr -d '\r' <"$log" | tail -40; else echo "(none was written)"; fi
        exit 1
    fi
    exit 0
}

# settings LINES...: the settings file, [Configuration] with these lines.
settings() {
    printf '[Configuration]\n' > "$VELLIUM_CONFIG_DIR/Vellium.ini"
    for line in "$@"; do printf '%s\n' "$line" >> "$VELLIUM_CONFIG_DIR/Vellium.ini"; done
}

# drawing SEED NAME: a demo drawing in the data folder.
drawing() {
    "$source_dir/scripts/demo-drawing.sh" "$1" | "$rdr" asm - -o "$data/$2" >/dev/null
}

# count PATTERN: how many lines of the debug log hold it.
count() {
    if [ -f "$log" ]; then tr -d '\r' < "$log" | grep -c -- "$1"; else echo 0; fi
}

# wait_log PATTERN [COUNT [SECONDS]]: waits until COUNT lines of the log hold PATTERN.
wait_log() {
    _want=${2:-1}
    _tenths=$((${3:-20} * 10))
    while [ "$_tenths" -gt 0 ]; do
        [ "$(count "$1")" -ge "$_want" ] && return 0
        sleep 0.1
        _tenths=$((_tenths - 1))
    done
    return 1
}

# start ARGS...: starts the saver in the background with a fresh debug log.
start() {
    # A saver that a failed check left running ends first.
    [ -n "$saver_pid" ] && kill -KILL "$saver_pid" 2>/dev/null && wait "$saver_pid" 2>/dev/null
    rm -f "$log"
    "$vellium" "$@" > "$work/out.txt" 2>&1 &
    saver_pid=$!
    started="$started $saver_pid"
}

# ended_within SECONDS: whether the saver has ended by then; its status in $status.
ended_within() {
    _tenths=$(($1 * 10))
    while [ "$_tenths" -gt 0 ]; do
        if ! kill -0 "$saver_pid" 2>/dev/null; then
            wait "$saver_pid"
            status=$?
            saver_pid=""
            return 0
        fi
        sleep 0.1
        _tenths=$((_tenths - 1))
    done
    return 1
}

# stop: ends the saver by SIGTERM and waits for it.
stop() {
    kill -TERM "$saver_pid" 2>/dev/null
    ended_within 5 || { kill -KILL "$saver_pid"; wait "$saver_pid"; saver_pid=""; }
}

# ms: the time in milliseconds.
ms() {
    echo $(($(date +%s%N) / 1000000))
}

# xserver WxHxD: a private X server on a free display, as $DISPLAY.
xserver() {
    command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
    Xvfb -displayfd 9 -screen 0 "$1" -nolisten tcp -noreset 9> "$work/display" 2> "$work/xvfb.txt" &
    xvfb_pid=$!
    _tenths=100
    while [ ! -s "$work/display" ] && [ "$_tenths" -gt 0 ]; do sleep 0.1; _tenths=$((_tenths - 1)); done
    [ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.txt"; exit 1; }
    export DISPLAY=":$(cat "$work/display")"
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
}

# fresh_server OPTIONS...: one more Xvfb (800x600) with these options on a free display, ended
# with the test; its name in $display, its process in $server.
fresh_server() {
    rm -f "$work/display"
    Xvfb -displayfd 9 -screen 0 800x600x24 -nolisten tcp "$@" 9> "$work/display" \
        2> "$work/xvfb.txt" &
    server=$!
    started="$started $server"
    _tenths=100
    while [ ! -s "$work/display" ] && [ "$_tenths" -gt 0 ]; do
        sleep 0.1
        _tenths=$((_tenths - 1))
    done
    [ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.txt"; exit 1; }
    display=":$(cat "$work/display")"
}
