#!/bin/sh
# Sets up a fresh Debian 12 machine, builds Vellium and starts the saver on the shipped drawings.
#   scripts/run.sh              full screen (/s); any key, button or mouse movement ends it
#   scripts/run.sh -window      in an ordinary window
#   scripts/run.sh ARGS...      any other command line of vellium (see vellium --help)
# Without a reachable display the saver draws one picture on the headless backend and prints
# the paths of the PNG pictures it wrote.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELLIUM_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh" >/dev/null

# The first run fills the user's data folder from data/; until data/ ships drawings, a few demo
# drawings take their place there.
user_data=${XDG_DATA_HOME:-$HOME/.local/share}/vellium
if ! ls "$root"/data/*.rdr >/dev/null 2>&1 && ! ls "$user_data"/*.rdr >/dev/null 2>&1; then
    mkdir -p "$user_data"
    for seed in 1 2 3; do
        "$root/scripts/demo-drawing.sh" "$seed" | "$build/rdr" asm - -o "$user_data/demo$seed.rdr"
    done
    echo "run.sh: demo drawings written to $user_data"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display is reachable; the saver draws one picture without a screen."
    exec "$build/vellium" /s
fi
if [ $# -eq 0 ]; then
    set -- /s
fi
exec "$build/vellium" "$@"
