#!/bin/sh
# Configures and builds Vellium into build/ (or $VELLIUM_BUILD_DIR).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELLIUM_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DVELLIUM_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
