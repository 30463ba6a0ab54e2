#!/bin/sh
# Sets up a fresh Debian 12 machine, builds the saver and the rdr tool and starts the saver on
# the shipped drawings.
#   scripts/run.sh              full screen (/s); any key, button or mouse movement ends it
#   scripts/run.sh -window      in an ordinary window
#   scripts/run.sh ARGS...      any other command line of vellium (see vellium --help)
#   scripts/run.sh -j N ...     builds with N jobs (else $VELLIUM_JOBS, else one per processor);
#                               -j is not passed on to vellium
# Without a reachable display the saver draws one picture on the headless backend and prints
# the paths of the PNG pictures it wrote.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELLIUM_BUILD_DIR:-$root/build}

jobs=""
n=$#
while [ "$n" -gt 0 ]; do
    arg=$1
    shift
    n=$((n - 1))
    case $arg in
    -j)
        if [ "$n" -eq 0 ]; then
            echo "run.sh: -j needs a job count" >&2
            exit 2
        fi
        jobs="-j $1"
        shift
        n=$((n - 1))
        ;;
    -j*) jobs="-j ${arg#-j}" ;;
    *) set -- "$@" "$arg" ;;
    esac
done

"$root/scripts/setup.sh"
# shellcheck disable=SC2086
"$root/scripts/build.sh" $jobs vellium rdr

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
