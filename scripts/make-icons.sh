#!/bin/sh
# Renders the icon's PNG sizes for share/icons/hicolor from resources/icons/vellium.svg (needs
# rsvg-convert, from librsvg2-bin). The PNGs are committed; run this after editing the SVG.
set -eu
icons=$(cd "$(dirname "$0")/../resources/icons" && pwd)
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" "$icons/vellium.svg" -o "$icons/vellium-$size.png"
done
