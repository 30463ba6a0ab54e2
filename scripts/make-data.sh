#!/bin/sh
# Builds the shipped data folder, data/, from its sources in artwork/ with the rdr tool: every
# drawing is traced from a picture (our own SVG or public-domain clip art, rasterised by
# rsvg-convert, or a CC0 photograph; artwork/SOURCES.md says which), splash.rdr is the title written by hand over a
# small coloured sketch, and preview.bmp shows four of the drawings. The same sources and tools
# give the same bytes. Needs librsvg2-bin and hershey-fonts-data (scripts/setup.sh installs
# them); the rdr tool is built when RDR does not name one.
#
#   scripts/make-data.sh            # rebuild data/
#   scripts/make-data.sh SHEET.png  # also write a contact sheet of data/ to SHEET.png
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA=$ROOT/data
SRC=$ROOT/artwork
if [ -z "${RDR:-}" ]; then
    BUILD=${BUILD:-$ROOT/build-data}
    cmake -S "$ROOT" -B "$BUILD" -DVELLIUM_BUILD_QT=OFF -DVELLIUM_BUILD_TESTS=OFF \
        -DVELLIUM_BUILD_BENCH=OFF >/dev/null
    cmake --build "$BUILD" --target rdr -j"$(nproc)" >/dev/null
    RDR=$BUILD/rdr
fi

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# draw NAME TRACE-OPTIONS...: data/NAME.rdr traced from artwork/NAME.svg.
draw() {
    name=$1
    shift
    rsvg-convert "$SRC/$name.svg" -o "$TMP/$name.png"
    "$RDR" trace "$TMP/$name.png" -o "$DATA/$name.rdr" "$@"
}

# clip NAME TRACE-OPTIONS...: the same for clip art, which has no background of its own and
# often a small page: it is laid on white and rasterised large so that thin lines survive.
clip() {
    name=$1
    shift
    rsvg-convert -w 1200 -b white "$SRC/$name.svg" -o "$TMP/$name.png"
    "$RDR" trace "$TMP/$name.png" -o "$DATA/$name.rdr" "$@"
}

# photo NAME TRACE-OPTIONS...: data/NAME.rdr traced from the photograph artwork/NAME.png.
photo() {
    name=$1
    shift
    "$RDR" trace "$SRC/$name.png" -o "$DATA/$name.rdr" "$@"
}

draw landscape --style colour --duration 150
draw still-life --style colour --plain --duration 170
draw sunflowers --style colour --texture --duration 170
draw lighthouse --style colour --duration 160
draw sailboat --style colour --duration 150
draw cottage --style colour --texture --duration 180
draw geometry --style pencil --plain --duration 120
draw tree --style pencil --duration 110
draw profile --style soft --plain --duration 130
draw mountain-lake --style soft --duration 160
draw cat --style colour --duration 90
draw teapot --style line --plain --detail 4 --duration 80

clip autumn-tree --style colour --duration 160
clip balloon --style colour --plain --duration 140
clip beagle --style colour --duration 160
clip blacksmith --style colour --duration 160
clip bouquet --style colour --texture --duration 170
clip camping --style colour --duration 150
clip castle --style colour --duration 120
clip dolphin --style soft --duration 140
clip grandfather --style pencil --plain --duration 150
clip grapes --style soft --duration 150
clip lantern --style line --detail 4 --duration 100
clip owl --style pencil --duration 160
clip puffin --style colour --duration 120
clip reading --style colour --duration 160
clip red-house --style colour --duration 150
clip rose --style colour --texture --duration 170
clip tiger --style soft --duration 160
clip tulips --style colour --plain --duration 150
clip violin --style colour --plain --duration 130
clip water-skier --style colour --duration 150

photo cameraman --style pencil --duration 170

rsvg-convert "$SRC/splash-sketch.svg" -o "$TMP/splash-sketch.png"
"$RDR" text "Vellium" --sketch "$TMP/splash-sketch.png" --sketch-style colour \
    --sketch-duration 70 \
    -o "$DATA/splash.rdr"

"$RDR" preview "$DATA/landscape.rdr" "$DATA/sunflowers.rdr" "$DATA/geometry.rdr" \
    "$DATA/lighthouse.rdr" -o "$DATA/preview.bmp"

if [ $# -gt 0 ]; then
    "$RDR" sheet "$DATA" -o "$1"
fi
