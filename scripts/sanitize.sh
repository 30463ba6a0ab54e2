#!/bin/sh
# Builds the whole test suite under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer (the "sanitize" preset, in build-sanitize/) and runs it. Any report fails it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$(nproc)"
ctest --preset sanitize -j "$(nproc)"
