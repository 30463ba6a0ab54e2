#!/bin/sh
# Builds the whole test suite under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer (the "sanitize" preset, in build-sanitize/), the Qt backend and its tests
# included, and runs it with Qt on its offscreen platform. Any report fails it; the leaks of
# libraries we do not build that are let pass are in scripts/lsan-suppressions.txt.
# $VELLIUM_JOBS (default: one per processor) sets how many jobs build and test.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${VELLIUM_JOBS:-$(nproc)}
cd "$root"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"
