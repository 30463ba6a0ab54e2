# lib.sh - what the Wine tests share (POSIX sh). Each test is run as
#   TEST.sh WIN32_BUILD LINUX_BUILD
# with vellium.scr and previewhost.exe in WIN32_BUILD and rdr in LINUX_BUILD.
#
# - Skipping: where wine, Xvfb, xdotool or ImageMagick are missing the test says so and is
#   skipped (status 77); under CI ($CI set) it fails instead, so that nothing is left out quietly.
# - The Wine prefix: prefix.sh makes one per test run (wineboot -i) in WIN32_BUILD/wine and
#   names it in WIN32_BUILD/wine/prefix; the other tests use it, cleanup.sh removes it.
# - Each test gets its own X server, its own folder for the saver's drawings (C:\vdata-TEST) and
#   its own Vellium.ini, and ends whatever it started.

set -u

WINE_SKIP=77
win32_build=$(cd "$1" && pwd)
linux_build=${2:-}
test_name=$(basename "$0" .sh)
wine_dir=$win32_build/wine
failures=0
started=""
xvfb_pid=""

wine_need() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 && continue
        if [ -n "${CI:-}" ]; then
            echo "FAIL: $tool is missing (scripts/setup.sh installs it); CI runs every Wine test" >&2
            exit 1
        fi
        echo "SKIP: $tool is missing (scripts/setup.sh installs it)" >&2
        exit $WINE_SKIP
    done
}

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

pass() {
    echo "ok: $*"
}

finish() {
    [ "$failures" -eq 0 ] || {
        echo "$test_name: $failures check(s) failed" >&2
        exit 1
    }
    echo "$test_name: all checks passed"
    exit 0
}

wine_cleanup() {
    for pid in $started; do kill "$pid" 2>/dev/null; done
    for pid in $started; do wait "$pid" 2>/dev/null; done
    [ -n "${WINEPREFIX:-}" ] && [ -d "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    return 0
}
trap wine_cleanup EXIT
trap 'exit 1' INT TERM HUP

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# A private X server of WxHxD (default 800x600x24) on a free display: $DISPLAY.
start_xvfb() {
    geometry=${1:-800x600x24}
    fifo=$(mktemp -u "${TMPDIR:-/tmp}/vellium-wine-xvfb.XXXXXX")
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb_pid=$!
    read -r number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=:$number
}

# The prefix that prefix.sh made: $WINEPREFIX and $drive_c.
use_prefix() {
    [ -f "$wine_dir/prefix" ] || {
        echo "FAIL: no Wine prefix: the test wine_prefix makes it first" >&2
        exit 1
    }
    WINEPREFIX=$(cat "$wine_dir/prefix")
    export WINEPREFIX
    drive_c=$WINEPREFIX/drive_c
    data_win="C:\\vdata-$test_name"
    data_dir=$drive_c/vdata-$test_name
    rm -rf "$data_dir"
    mkdir -p "$data_dir"
    cp "$win32_build/vellium.scr" "$drive_c/vellium.scr"
    saver_win='C:\vellium.scr'
}

# Runs the copy of the saver in the data folder instead, as the package ships it.
use_saver_in_data() {
    cp "$win32_build/vellium.scr" "$data_dir/vellium.scr"
    saver_win="$data_win\\vellium.scr"
}

# Vellium.ini in the Windows folder, where the profile functions keep it: KEY=VALUE lines of
# [Configuration], the debug log and DataPath given (none when $saver_win is the copy of the
# saver in the data folder: an empty DataPath is the saver's own folder).
write_settings() {
    {
        printf '[Configuration]\r\nDebug=1\r\n'
        [ "$saver_win" = 'C:\vellium.scr' ] && printf 'DataPath=%s\r\n' "$data_win"
        for line in "$@"; do printf '%s\r\n' "$line"; done
    } >"$drive_c/windows/Vellium.ini"
}

# Starts "vellium.scr ARGS" in the background: $saver_pid.
start_saver() {
    (cd "$drive_c" && exec wine "$saver_win" "$@") >"$wine_dir/$test_name.out" 2>&1 &
    saver_pid=$!
    started="$started $saver_pid"
}

# Waits up to $2 seconds (default 20) for the process $1 to end; answers whether it did.
wait_gone() {
    tries=$((${2:-20} * 10))
    while kill -0 "$1" 2>/dev/null; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
    return 0
}

# Waits up to $2 seconds for the text $1 in the saver's debug log.
wait_log() {
    tries=$((${2:-20} * 10))
    until grep -q -- "$1" "$data_dir/debug.txt" 2>/dev/null; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
    return 0
}

# Waits up to $2 seconds for a window titled $1: its id.
wait_window() {
    tries=$((${2:-20} * 5))
    while :; do
        id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1)
        [ -n "$id" ] && {
            echo "$id"
            return 0
        }
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.2
    done
}

# The whole screen as a PNG picture.
screenshot() {
    import -window root "$1"
}

# Distinct colours of a picture.
colours() {
    convert "$1" -format '%k' info:
}
