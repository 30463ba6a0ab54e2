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
# vellium.scr for Windows (MinGW-w64) and its tests under Wine, which compare with this build's rdr.
if command -v x86_64-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
    (cd "$root" && cmake --preset win32 -DVELLIUM_LINUX_BUILD="$build" >/dev/null)
    cmake --build "$root/build-win32" -j "${VELLIUM_JOBS:-$(nproc)}"
    ctest --test-dir "$root/build-win32" -L wine --output-on-failure
elif [ -n "${CI:-}" ]; then
    echo "test.sh: MinGW-w64 or Wine is missing (scripts/setup.sh installs them)" >&2
    exit 1
else
    echo "test.sh: MinGW-w64 or Wine is missing: the Windows build and its Wine tests are skipped" >&2
fi
# The same suite under the sanitizers, then a short run of every fuzz target on its corpus.
"$root/scripts/sanitize.sh"
"$root/scripts/fuzz.sh"
