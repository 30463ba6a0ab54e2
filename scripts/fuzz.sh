#!/bin/sh
# Builds the fuzz targets (the "fuzz" preset: clang 14, in build-fuzz/) and runs each on its seed
# corpus for a while, several at once.
#
#   scripts/fuzz.sh [seconds [target...]]
#
# seconds: how long each target runs (default $VELLIUM_FUZZ_SECONDS, else 20); targets: names
# like fuzz_renderfile (default: all). What a run finds is kept in build-fuzz/corpus/<target>/
# (the committed seeds in fuzz/corpus/ are only read); a crash, leak or hang stops the script
# with the input in build-fuzz/artifacts/. $VELLIUM_JOBS (default: one per processor) sets how
# many jobs build and how many targets run at once.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz

if [ "${1:-}" = "--one" ]; then
    # One target, run by the loop below: --one seconds target.
    seconds=$2
    target=$3
    name=${target#fuzz_}
    mkdir -p "$build/corpus/$name" "$build/artifacts"
    log=$build/artifacts/$target.log
    if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
        -max_len=16384 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$build/corpus/$name" "$root/fuzz/corpus/$name" >"$log" 2>&1; then
        stats=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 |
            sed 's/^#\([0-9]*\)[[:space:]]*DONE[[:space:]]*/\1 runs, /')
        echo "$target: $stats"
    else
        echo "$target: FAILED (log: $log)"
        grep -E 'ERROR|SUMMARY|Test unit written' "$log" || tail -n 20 "$log"
        exit 1
    fi
    exit 0
fi

seconds=${1:-${VELLIUM_FUZZ_SECONDS:-20}}
jobs=${VELLIUM_JOBS:-$(nproc)}
[ $# -gt 0 ] && shift
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzzers
if [ $# -gt 0 ]; then
    targets=$*
else
    targets=$(cd "$root/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi
echo "Fuzzing each target for $seconds s:"
# shellcheck disable=SC2086
printf '%s\n' $targets | xargs -P "$jobs" -I{} "$0" --one "$seconds" {}
