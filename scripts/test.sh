#!/bin/sh
# Sets up a fresh Debian 12 machine, builds Vellium and runs every test. $VELLIUM_JOBS (default:
# one per processor) sets how many jobs build and test.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# The tree's shape and format first: they take a second and fail before a long build.
"$root/scripts/check-layers.sh"
"$root/scripts/check-format.sh"
"$root/scripts/build.sh"
build=${VELLIUM_BUILD_DIR:-$root/build}
cd "$build"
ctest --output-on-failure -j "${VELLIUM_JOBS:-$(nproc)}"
# The same suite under the sanitizers, then a short run of every fuzz target on its corpus.
"$root/scripts/sanitize.sh"
"$root/scripts/fuzz.sh"
