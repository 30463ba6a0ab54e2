#!/bin/bash
# Vellium under XScreenSaver's real daemon on Xvfb: --install-xscreensaver lists it, the daemon
# blanks and runs "vellium --root" on its window, a picture of the root window shows the sheet
# and strokes, and on deactivation the saver ends with status 0 within a second of the SIGTERM,
# the drawing in progress saved. No input is sent: any input would unblank.
#   tests/xscreensaver_daemon_e2e.sh BUILD_DIR
# The daemon refuses to run hacks as root: run as root, the test goes on as the user
# vellium-e2e, which it makes when missing. The picture is kept in BUILD_DIR/e2e-pictures/.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$here/e2e/lib.sh"
user=vellium-e2e
picture=xscreensaver-daemon.png

# As the unprivileged user, in the prepared folder $1 holding the installed usr/.
as_user() {
    e2e_use_tmp "$1"
    local usr="$e2e_tmp/usr" log="$e2e_tmp/saver.log"
    export HOME="$e2e_tmp/home" XDG_CONFIG_HOME="$e2e_tmp/home/.config"
    export XDG_DATA_HOME="$e2e_tmp/home/.local/share" XDG_RUNTIME_DIR="$e2e_tmp/run"
    unset VELLIUM_CONFIG_DIR QT_QPA_PLATFORM XSCREENSAVER_WINDOW
    mkdir -p "$XDG_CONFIG_HOME/vellium" "$e2e_tmp/bin"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    local data="$XDG_DATA_HOME/vellium"
    # The hand hidden, so that what is not the sheet is strokes; the debug log as a witness.
    printf '[Configuration]\nHideHand=1\nDebug=1\n' >"$XDG_CONFIG_HOME/vellium/Vellium.ini"

    # One saver, no lock, no fading; an empty list for --install-xscreensaver to fill.
    printf '%s\n' "mode: one" "selected: 0" "lock: False" "splash: False" "fade: False" \
        "unfade: False" "timeout: 0:30:00" "programs:" >"$HOME/.xscreensaver"
    cp "$HOME/.xscreensaver" "$e2e_tmp/xscreensaver.before"
    "$usr/bin/vellium" --install-xscreensaver >/dev/null || e2e_fail "--install-xscreensaver"
    grep -qF '"Vellium"  vellium --root' "$HOME/.xscreensaver" ||
        e2e_fail "no entry in ~/.xscreensaver: $(cat "$HOME/.xscreensaver")"
    cmp -s "$e2e_tmp/xscreensaver.before" "$HOME/.xscreensaver.vellium.bak" ||
        e2e_fail "the backup is not the file as it was"
    cp "$HOME/.xscreensaver" "$e2e_tmp/xscreensaver.once"
    "$usr/bin/vellium" --install-xscreensaver >/dev/null || e2e_fail "--install-xscreensaver again"
    cmp -s "$e2e_tmp/xscreensaver.once" "$HOME/.xscreensaver" ||
        e2e_fail "a second --install-xscreensaver changed ~/.xscreensaver"

    # The daemon runs "vellium" from PATH: a stand-in that notes when the saver started, when
    # the SIGTERM came and how the saver ended, and passes the signal on.
    cat >"$e2e_tmp/bin/vellium" <<EOF
#!/bin/bash
echo "start \$(date +%s.%N) \$XSCREENSAVER_WINDOW" >>"$log"
"$usr/bin/vellium" "\$@" &
saver=\$!
trap 'echo "term \$(date +%s.%N)" >>"$log"; kill -TERM \$saver' TERM
wait \$saver
status=\$?
if [ \$status -gt 128 ]; then wait \$saver; status=\$?; fi
echo "exit \$status \$(date +%s.%N)" >>"$log"
exit \$status
EOF
    chmod +x "$e2e_tmp/bin/vellium"
    export PATH="$e2e_tmp/bin:$PATH"

    e2e_xvfb 1024x768
    xscreensaver -no-splash -verbose >"$e2e_tmp/xscreensaver.log" 2>&1 &
    e2e_started $!
    for _ in $(seq 50); do
        xscreensaver-command -time >/dev/null 2>&1 && break
        sleep 0.2
    done
    xscreensaver-command -time >/dev/null 2>&1 || e2e_fail "the daemon does not answer"

    touch "$e2e_tmp/before"
    sleep 1
    xscreensaver-command -activate >/dev/null 2>&1 || e2e_fail "xscreensaver-command -activate"
    for _ in $(seq 100); do
        grep -q '^start' "$log" 2>/dev/null && break
        sleep 0.1
    done
    grep -q '^start' "$log" 2>/dev/null ||
        e2e_fail "the daemon did not start vellium: $(tail -5 "$e2e_tmp/xscreensaver.log")"
    grep -qE '^start [0-9.]+ (0x)?[0-9a-fA-F]+$' "$log" ||
        e2e_fail "vellium was started without XSCREENSAVER_WINDOW: $(cat "$log")"
    e2e_wait_for_drawing "$e2e_tmp/$picture" 30 ||
        e2e_fail "no sheet with strokes on the root window (picture: $e2e_tmp/$picture)"

    local deactivated daemon
    deactivated=$(e2e_now)
    xscreensaver-command -deactivate >/dev/null 2>&1 || e2e_fail "xscreensaver-command -deactivate"
    # xscreensaver-gfx may sit on the SIGTERM until an event wakes it: a property change on the
    # daemon's window is one.
    daemon=$(xwininfo -root -children | awk '/"XScreenSaver Daemon"/ { print $1; exit }')
    [ -n "$daemon" ] && xprop -id "$daemon" -f _VELLIUM_WAKE 8s -set _VELLIUM_WAKE 1
    for _ in $(seq 50); do
        grep -q '^exit' "$log" && break
        sleep 0.1
    done
    grep -q '^exit' "$log" || e2e_fail "vellium still runs 5 s after the deactivation: $(cat "$log")"
    local term status ended
    term=$(awk '$1 == "term" { print $2 }' "$log")
    read -r status ended < <(awk '$1 == "exit" { print $2, $3 }' "$log")
    [ -n "$term" ] || e2e_fail "vellium ended without a SIGTERM: $(cat "$log")"
    [ "$status" = 0 ] || e2e_fail "vellium ended with status $status"
    e2e_within "$ended" "$term" 1 || e2e_fail "vellium took more than a second after the SIGTERM"
    e2e_within "$ended" "$deactivated" 2 ||
        e2e_fail "vellium ended more than 2 s after the deactivation"
    [ "$data/state.dat" -nt "$e2e_tmp/before" ] || e2e_fail "no state.dat written"
    grep -q "SaveDrawingState" "$data/debug.txt" || e2e_fail "the debug log has no SaveDrawingState"
    echo "vellium ended with status 0, $(awk -v a="$ended" -v b="$term" \
        'BEGIN { printf "%.2f", a - b }') s after the SIGTERM; state.dat written"
}

if [ "${1:-}" = --as-user ]; then
    as_user "$2"
    exit 0
fi

build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
e2e_need Xvfb xscreensaver xscreensaver-command xwininfo xprop import convert
e2e_init
cmake --install "$build" --prefix "$e2e_tmp/usr" >"$e2e_tmp/install.log" 2>&1 ||
    e2e_fail "cmake --install: $(tail -5 "$e2e_tmp/install.log")"
mkdir -p "$build/e2e-pictures"
if [ "$(id -u)" -ne 0 ]; then
    (as_user "$e2e_tmp") || exit $?
else
    e2e_need setpriv
    if ! id "$user" >/dev/null 2>&1; then
        e2e_need useradd
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
            "$user" || e2e_skip "cannot make the unprivileged user $user"
    fi
    # The checkout may lie where the user cannot read (under /root): it runs copies of the scripts.
    mkdir -p "$e2e_tmp/e2e"
    cp "$here/xscreensaver_daemon_e2e.sh" "$e2e_tmp/"
    cp "$here/e2e/lib.sh" "$e2e_tmp/e2e/"
    chown -R "$user:" "$e2e_tmp"
    setpriv --reuid="$user" --regid="$user" --clear-groups -- \
        /bin/bash "$e2e_tmp/xscreensaver_daemon_e2e.sh" --as-user "$e2e_tmp" || exit $?
fi
cp "$e2e_tmp/$picture" "$build/e2e-pictures/$picture"
echo "picture: $build/e2e-pictures/$picture"
