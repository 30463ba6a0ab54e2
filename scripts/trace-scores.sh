#!/bin/sh
# The likeness table of the tracer: every picture of artwork/testset/ traced in the colour, soft
# and pencil styles at the default detail and duration, each replayed through the saver and
# compared with its picture (rdr trace --score: SSIM of the luminance with both reduced to a
# quarter of each side, and the replay time at the default settings; for a drawing short of its
# style's aim, the longer time that would reach it). Prints a Markdown table.
#
#   scripts/trace-scores.sh                 # with build/rdr
#   RDR=path/to/rdr scripts/trace-scores.sh [TRACE-OPTIONS...]
#   JOBS=N (default 3) traces run side by side.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
RDR=${RDR:-$ROOT/build/rdr}
JOBS=${JOBS:-3}
SET=$ROOT/artwork/testset
STYLES="colour soft pencil"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

for picture in "$SET"/*.jpg "$SET"/*.png; do
    [ -e "$picture" ] || continue
    for style in $STYLES; do
        echo "$picture $style"
    done
done >"$TMP/jobs"

# One trace: its score line goes to TMP/NAME.STYLE.out.
OPTIONS="$*"
export RDR TMP OPTIONS
xargs -P "$JOBS" -n 2 sh -c '
    name=$(basename "$1"); name=${name%.*}
    # shellcheck disable=SC2086
    "$RDR" trace "$1" --style "$2" -o "$TMP/$name.$2.rdr" --score $OPTIONS \
        >"$TMP/$name.$2.out" 2>&1 || echo "failed" >>"$TMP/$name.$2.out"
' sh <"$TMP/jobs"

printf '| picture |'
for style in $STYLES; do printf ' %s |' "$style"; done
printf '\n|---|'
for style in $STYLES; do printf -- '---|'; done
printf '\n'
for picture in "$SET"/*.jpg "$SET"/*.png; do
    [ -e "$picture" ] || continue
    name=$(basename "$picture")
    name=${name%.*}
    printf '| %s |' "$name"
    for style in $STYLES; do
        out=$TMP/$name.$style.out
        figure=$(sed -n 's/.*, \([0-9.]*\) at a quarter of each side.*replay \(.*\) at the default.*/\1 (\2)/p' "$out")
        # The time that would reach the style's aim, when the drawing falls short of it.
        reach=$(sed -n 's/.*about \(.*\) of drawing reach.*/\1/p; s/.*even with \(.*\) of drawing.*/over \1/p' "$out")
        [ -z "$reach" ] || figure="$figure, aim at $reach"
        printf ' %s |' "${figure:-failed}"
    done
    printf '\n'
done
