#!/bin/sh
# Configures and builds Vellium into build/ (or $VELLIUM_BUILD_DIR).
#   scripts/build.sh [-j N] [-DVAR=VALUE...] [TARGET...]
# Builds every target unless some are named, with N jobs (else $VELLIUM_JOBS, else one per
# processor). cmake configures only a folder not configured yet, or when given -D options: once
# configured, the build re-runs it by itself when a CMakeLists.txt changes.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELLIUM_BUILD_DIR:-$root/build}
jobs=${VELLIUM_JOBS:-$(nproc)}

# What stays in "$@" are the options of cmake's configuring; target names hold no spaces.
targets=""
n=$#
while [ "$n" -gt 0 ]; do
    arg=$1
    shift
    n=$((n - 1))
    case $arg in
    -j)
        if [ "$n" -eq 0 ]; then
            echo "build.sh: -j needs a job count" >&2
            exit 2
        fi
        jobs=$1
        shift
        n=$((n - 1))
        ;;
    -j*) jobs=${arg#-j} ;;
    -D*) set -- "$@" "$arg" ;;
    *) targets="$targets --target $arg" ;;
    esac
done
case $jobs in
'' | *[!0-9]* | 0*)
    echo "build.sh: the job count must be a positive whole number, not '$jobs'" >&2
    exit 2
    ;;
esac

# A new folder gets Ninja, whose check of a built tree takes a fraction of make's; a folder
# configured already keeps its generator.
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    set -- -G Ninja "$@"
fi
if [ $# -gt 0 ] || [ ! -f "$build/CMakeCache.txt" ] ||
    { [ ! -f "$build/Makefile" ] && [ ! -f "$build/build.ninja" ]; }; then
    echo "build.sh: configuring $build"
    cmake -S "$root" -B "$build" -DVELLIUM_WERROR=ON "$@" >/dev/null
fi
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" $targets
