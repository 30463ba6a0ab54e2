# lib.sh - what the end-to-end tests share (POSIX sh; the tests in tests/e2e/ and the package and
# XScreenSaver tests beside them source it).
#
# - A temporary folder for the test, removed at the end with everything it started: e2e_init (or
#   saver_home, which calls it) makes it, $work and $e2e_tmp name it.
# - Stopping: e2e_skip and e2e_fail end the test at once; fail and pass count checks, finish ends
#   with the count.
# - A private home for the saver built in BUILD_DIR: saver_home BUILD_DIR (settings file, data
#   folder with demo drawings, runtime folder), waiting for lines of its debug log, starting and
#   ending it.
# - Private X servers, and pictures of the root window that show whether a drawing is on it.

set -u

# CTest counts this status as skipped (SKIP_RETURN_CODE).
E2E_SKIP=77
# The screen the saver draws around its sheet, and what lies outside its picture.
E2E_BACKDROP="(90,90,90)"
E2E_BLACK="(0,0,0)"

source_dir=$(cd "$(dirname "$0")" && while [ ! -f scripts/test.sh ] && [ "$PWD" != / ]; do
    cd ..
done && pwd)
work=""
e2e_tmp=""
e2e_remove_tmp=0
# Processes ended at the end: `started` by SIGKILL, `e2e_pids` by SIGTERM and waited for, the
# first X server by SIGTERM.
started=""
e2e_pids=""
xvfb_pid=""
saver_pid=""
failures=0

e2e_cleanup() {
    for _e2e_pid in $started; do kill -KILL "$_e2e_pid" 2>/dev/null; done
    for _e2e_pid in $e2e_pids; do kill "$_e2e_pid" 2>/dev/null; done
    for _e2e_pid in $e2e_pids; do wait "$_e2e_pid" 2>/dev/null; done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    [ "$e2e_remove_tmp" = 1 ] && rm -rf "$e2e_tmp"
}

# Makes the temporary folder $e2e_tmp (also $work), removed at the end.
e2e_init() {
    e2e_tmp=$(mktemp -d "${TMPDIR:-/tmp}/vellium-e2e.XXXXXX")
    work=$e2e_tmp
    e2e_remove_tmp=1
    trap e2e_cleanup EXIT
    trap 'exit 1' INT TERM HUP
}

# Works in the temporary folder $1 of another run of the test, which removes it.
e2e_use_tmp() {
    e2e_tmp=$1
    work=$e2e_tmp
    e2e_remove_tmp=0
    trap e2e_cleanup EXIT
}

# Remembers a background process to end by SIGTERM at the end: e2e_started $!
e2e_started() {
    e2e_pids="$e2e_pids $1"
}

e2e_skip() {
    echo "SKIP: $*"
    exit "$E2E_SKIP"
}

e2e_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# e2e_need TOOL...: skips the test unless every tool is there.
e2e_need() {
    for _e2e_tool in "$@"; do
        command -v "$_e2e_tool" >/dev/null 2>&1 ||
            e2e_skip "$_e2e_tool is missing (scripts/setup.sh installs it)"
    done
}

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

# saver_home BUILD_DIR: the saver and rdr of that build (skipped when not built) in a private
# home: $VELLIUM_CONFIG_DIR, the data folder $data with its debug log $log, a runtime folder.
saver_home() {
    build=${1:?usage: $0 BUILD_DIR}
    vellium=$build/vellium
    rdr=$build/rdr
    [ -x "$vellium" ] && [ -x "$rdr" ] || e2e_skip "$vellium or $rdr not built"
    e2e_init
    export VELLIUM_CONFIG_DIR="$work/config" XDG_DATA_HOME="$work/share" XDG_RUNTIME_DIR="$work/run"
    data=$XDG_DATA_HOME/vellium
    log=$data/debug.txt
    mkdir -p "$VELLIUM_CONFIG_DIR" "$data" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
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

# e2e_xserver SCREEN OPTIONS...: an Xvfb with screen 0 SCREEN (WxHxD) and these options on a free
# display; its name in $display, its process in $server. Fails the test when it does not start
# within 10 s.
e2e_xserver() {
    command -v Xvfb >/dev/null || e2e_skip "Xvfb is not installed"
    _e2e_screen=$1
    shift
    rm -f "$work/display"
    Xvfb -displayfd 9 -screen 0 "$_e2e_screen" -nolisten tcp "$@" 9> "$work/display" \
        2> "$work/xvfb.txt" &
    server=$!
    _tenths=100
    while [ ! -s "$work/display" ] && [ "$_tenths" -gt 0 ]; do
        sleep 0.1
        _tenths=$((_tenths - 1))
    done
    [ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.txt"; exit 1; }
    display=":$(cat "$work/display")"
}

# xserver WxHxD: the test's X server, as $DISPLAY, for the saver on Qt's X11 platform.
xserver() {
    e2e_xserver "$1" -noreset
    xvfb_pid=$server
    export DISPLAY="$display"
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
}

# fresh_server OPTIONS...: one more Xvfb (800x600) with these options, ended with the test; its
# name in $display, its process in $server.
fresh_server() {
    e2e_xserver 800x600x24 "$@"
    started="$started $server"
}

# e2e_xvfb WIDTHxHEIGHT: an X server at 24 bits with a black root, as $DISPLAY.
e2e_xvfb() {
    e2e_xserver "${1}x24" -br
    e2e_started "$server"
    export DISPLAY="$display"
}

# Seconds since the epoch, with nanoseconds.
e2e_now() {
    date +%s.%N
}

# Answers whether $1 - $2 seconds is at most $3.
e2e_within() {
    awk -v a="$1" -v b="$2" -v limit="$3" 'BEGIN { exit !(a - b <= limit) }'
}

# Writes a picture of the root window to $1.
e2e_screenshot() {
    import -window root "$1" 2>/dev/null
}

# Answers whether the picture $1 shows a sheet with strokes on it (the hand hidden): apart
# from black and the backdrop, the most frequent colour (the sheet) covers at least a
# twentieth of the picture and at least 2000 pixels have other colours (the strokes). Prints
# the counts.
e2e_shows_drawing() {
    convert "$1" -alpha off -depth 8 -format %c histogram:info:- 2>/dev/null |
        awk -v black="$E2E_BLACK" -v backdrop="$E2E_BACKDROP" '
            {
                count = $1 + 0
                total += count
                if ($2 == black || $2 == backdrop) next
                others += count
                if (count > sheet) sheet = count
            }
            END {
                strokes = others - sheet
                printf "sheet %d pixels, strokes %d pixels of %d\n", sheet, strokes, total
                exit !(total > 0 && sheet * 20 >= total && strokes >= 2000)
            }'
}

# Takes a picture every half second for at most $2 seconds until one shows a drawing; it
# stays in $1. Answers whether one did.
e2e_wait_for_drawing() {
    _e2e_until=$(awk -v now="$(e2e_now)" -v s="$2" 'BEGIN { printf "%.3f", now + s }')
    while e2e_within "$(e2e_now)" "$_e2e_until" 0; do
        if e2e_screenshot "$1" && e2e_shows_drawing "$1" >"$e2e_tmp/shows"; then
            cat "$e2e_tmp/shows"
            return 0
        fi
        sleep 0.5
    done
    cat "$e2e_tmp/shows" 2>/dev/null
    return 1
}
