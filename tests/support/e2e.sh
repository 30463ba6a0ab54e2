# shellcheck shell=bash
# e2e.sh - shell helpers of the end-to-end tests that run the saver on an X server (bash).
# A test sources it, calls e2e_init, and ends by exiting; everything it started ends with it.

# CTest counts this status as skipped (SKIP_RETURN_CODE).
E2E_SKIP=77
# The screen the saver draws around its sheet, and what lies outside its picture.
E2E_BACKDROP="(90,90,90)"
E2E_BLACK="(0,0,0)"

e2e_pids=()

e2e_skip() {
    echo "SKIP: $*"
    exit "$E2E_SKIP"
}

e2e_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

e2e_need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 ||
            e2e_skip "$tool is missing (scripts/setup.sh installs it)"
    done
}

e2e_cleanup() {
    local pid
    for pid in "${e2e_pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${e2e_pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    if [ "$e2e_remove_tmp" = 1 ]; then rm -rf "$e2e_tmp"; fi
}

# Makes the temporary folder $e2e_tmp, removed at the end.
e2e_init() {
    e2e_tmp=$(mktemp -d "${TMPDIR:-/tmp}/vellium-e2e.XXXXXX")
    e2e_remove_tmp=1
    trap e2e_cleanup EXIT
}

# Works in the temporary folder $1 of another run of the test, which removes it.
e2e_use_tmp() {
    e2e_tmp=$1
    e2e_remove_tmp=0
    trap e2e_cleanup EXIT
}

# Remembers a background process to end at the end: e2e_started $!
e2e_started() {
    e2e_pids+=("$1")
}

# Starts Xvfb on a free display, WIDTHxHEIGHT at 24 bits with a black root, and exports DISPLAY.
e2e_xvfb() {
    local fifo="$e2e_tmp/displayfd" number
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -br 3>"$fifo" \
        >"$e2e_tmp/xvfb.log" 2>&1 &
    e2e_started $!
    read -r -t 10 number <"$fifo" || e2e_fail "Xvfb did not start: $(cat "$e2e_tmp/xvfb.log")"
    export DISPLAY=":$number"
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
    local until
    until=$(awk -v now="$(e2e_now)" -v s="$2" 'BEGIN { printf "%.3f", now + s }')
    while e2e_within "$(e2e_now)" "$until" 0; do
        if e2e_screenshot "$1" && e2e_shows_drawing "$1" >"$e2e_tmp/shows"; then
            cat "$e2e_tmp/shows"
            return 0
        fi
        sleep 0.5
    done
    cat "$e2e_tmp/shows" 2>/dev/null
    return 1
}
