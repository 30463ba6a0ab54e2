#!/bin/sh
# The saver killed at random moments, a few hundred times on Qt's offscreen platform: by SIGKILL,
# or by SIGTERM and then SIGKILL within 80 ms, in the middle of its start, its drawing or its
# saving. After every kill, Random.lst and state.dat are each missing or one whole file as the
# saver writes it, and Vellium.ini is the file as it was; after every next start, no temporary
# file of a killed writer is left beside any of them.
. "$(dirname "$0")/lib.sh"
saver_home "$@"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY XSCREENSAVER_WINDOW

rounds=${KILLSOAK_ROUNDS:-300}
seconds=${KILLSOAK_SECONDS:-50}

settings Debug=1 Magic=5 Delay=1 HandSpeed=100 Speed=100
drawing 1 flower.rdr
drawing 2 tree.rdr
drawing 3 Sea.rdr
ini_before=$(od -An -v -tx1 "$VELLIUM_CONFIG_DIR/Vellium.ini")

# random N: a number from 0 to N - 1.
random() {
    echo $(($(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % $1))
}

# whole_random_lst FILE: a record count and exactly that many records, nothing after them.
whole_random_lst() {
    od -An -v -tu1 "$1" | awk '
        { for (i = 1; i <= NF; i++) b[n++] = $i }
        END {
            if (n < 4) exit 1
            count = b[0] + 256 * (b[1] + 256 * (b[2] + 256 * b[3]))
            at = 4
            for (r = 0; r < count; r++) {
                if (at >= n) exit 1
                length_ = b[at++]
                if (length_ == 255) { length_ = b[at] + 256 * b[at + 1]; at += 2 }
                at += length_ + 4
                if (at > n) exit 1
            }
            exit at == n ? 0 : 1
        }'
}

# whole_state_dat FILE: the 300-byte header and a run-length stream of exactly its pixel count.
# An empty file is what a save that could not read the canvas writes.
whole_state_dat() {
    size=$(wc -c < "$1")
    [ "$size" -eq 0 ] && return 0
    [ "$size" -ge 300 ] && [ $((size % 4)) -eq 0 ] || return 1
    od -An -v -td4 "$1" | awk '
        { for (i = 1; i <= NF; i++) w[n++] = $i }
        END {
            pixels = w[73] < 0 ? w[73] + 4294967296 : w[73]
            sum = 0
            for (i = 75; i < n; i++) {
                if (w[i] >= 0) { sum++; continue }
                if (i + 1 >= n) exit 1
                sum -= w[i]
                i++
            }
            exit sum == pixels ? 0 : 1
        }'
}

# started: waits up to 10 s until the saver's library is made, looking often.
started() {
    _hundredths=1000
    while [ "$_hundredths" -gt 0 ]; do
        tr -d '\r' < "$log" 2>/dev/null | grep -q "Out CreateDrawnMap" && return 0
        kill -0 "$saver_pid" 2>/dev/null || return 1
        sleep 0.01
        _hundredths=$((_hundredths - 1))
    done
    return 1
}

# temporaries: the temporaries of our files in the data and the settings folder.
temporaries() {
    ls -a "$data" "$VELLIUM_CONFIG_DIR" 2>/dev/null | grep -E '\.tmp[A-Za-z0-9]{6}$'
}

began=$(ms)
round=0
kills=0
terms=0
left_behind=0
saved=0
broken=0
while [ "$round" -lt "$rounds" ] && [ $(($(ms) - began)) -lt $((seconds * 1000)) ]; do
    round=$((round + 1))
    had=$(temporaries)
    start /s
    # The library's construction is where the temporaries of the killed go.
    if started; then
        now=$(temporaries)
        if [ -n "$now" ]; then
            fail "round $round: left after the next start: $now (before it: $had)"
            broken=$((broken + 1))
        fi
    else
        fail "round $round: the saver did not start: $(cat "$work/out.txt")"
    fi
    sleep "0.$(printf '%03d' "$(random 250)")"
    if [ "$(random 2)" -eq 0 ]; then
        kill -KILL "$saver_pid" 2>/dev/null
        kills=$((kills + 1))
    else
        kill -TERM "$saver_pid" 2>/dev/null
        sleep "0.0$(printf '%02d' "$(random 80)")"
        kill -KILL "$saver_pid" 2>/dev/null
        terms=$((terms + 1))
    fi
    wait "$saver_pid" 2>/dev/null
    saver_pid=""
    if [ -e "$data/Random.lst" ] && ! whole_random_lst "$data/Random.lst"; then
        fail "round $round: Random.lst is not whole"
        cp "$data/Random.lst" "$work/broken-Random.lst.$round"
    fi
    if [ -e "$data/state.dat" ]; then
        saved=$((saved + 1))
        whole_state_dat "$data/state.dat" || fail "round $round: state.dat is not whole"
    fi
    [ "$(od -An -v -tx1 "$VELLIUM_CONFIG_DIR/Vellium.ini")" = "$ini_before" ] ||
        fail "round $round: Vellium.ini changed"
    [ -n "$(temporaries)" ] && left_behind=$((left_behind + 1))
done

# The start after the last kill.
start /s
started || fail "the last start did not start"
[ -z "$(temporaries)" ] || fail "left after the last start: $(temporaries)"
stop

[ "$round" -ge 100 ] && pass "$round rounds in $(($(ms) - began)) ms: $kills SIGKILL, $terms SIGTERM then SIGKILL" ||
    fail "only $round rounds"
pass "a state.dat after $saved kills, temporaries left by $left_behind, every one gone at the next start"
[ "$broken" -eq 0 ] || fail "$broken starts left temporaries"
finish
