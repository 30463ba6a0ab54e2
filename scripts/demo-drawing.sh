#!/bin/sh
# Writes the text form of a small demo drawing (rdr asm reads it) to standard output:
# a flower of soft, darker and textured strokes on a 600 x 450 sheet. The seed (default 1)
# turns and recolours it, so that a few seeds make a few different drawings.
#   scripts/demo-drawing.sh 2 | rdr asm - -o demo2.rdr
set -eu
seed=${1:-1}
awk -v seed="$seed" '
# A stroke point; the first point of a stroke is a plain position, without pressure.
function pt(i, x, y, p) {
    return i ? sprintf(" %d,%d@%d", x, y, p) : sprintf(" %d,%d", x, y)
}
BEGIN {
    pi = 3.14159265358979
    print "# demo drawing " seed
    print "format pressure"
    print "header 600 450"
    print "palette cube"
    print "fill"
    print "density 60"
    split("204a87 4e9a06 a40000 c4a000 5c3566 ce5c00", ink, " ")
    cx = 300; cy = 225; turn = seed * 0.37
    # Stem and leaves first, in green, then the petals, then the centre.
    print "color 0 2f6b1f"; print "brush soft"; print "pensize 3"
    line = "stroke"
    for (i = 0; i <= 40; i++) {
        t = i / 40
        line = line pt(i, cx + 30 * sin(t * pi), cy + 40 + t * 180, 6 + int(6 * sin(t * pi)))
    }
    print line
    for (leaf = 0; leaf < 2; leaf++) {
        dir = leaf ? 1 : -1
        for (s = 0; s < 6; s++) {
            line = "stroke"
            for (i = 0; i <= 20; i++) {
                t = i / 20
                x = cx + 20 + dir * (10 + t * 90)
                y = cy + 130 - leaf * 30 - 40 * sin(t * pi) + s * 4
                line = line pt(i, x, y, 3 + int(9 * sin(t * pi)))
            }
            print line
        }
    }
    petals = 9 + seed % 4
    for (p = 0; p < petals; p++) {
        print "color 0 " ink[1 + (p + seed) % 6]
        print "brush " (p % 3 == 2 ? "darken" : "soft")
        print "pensize " (1 + p % 3)
        a = turn + 2 * pi * p / petals
        for (s = 0; s < 7; s++) {
            line = "stroke"; w = (s - 3) * 0.06
            for (i = 0; i <= 24; i++) {
                t = i / 24; r = 20 + t * 110; b = a + w * sin(t * pi) * 3
                line = line pt(i, cx + r * cos(b), cy - 40 + r * sin(b) * 0.8, 2 + int(12 * sin(t * pi)))
            }
            print line
        }
    }
    print "color 0 c4a000"; print "color 1 8f5902"; print "color 2 edd400"
    print "brush texture"; print "pensize 4"
    for (ring = 0; ring < 6; ring++) {
        line = "stroke"
        for (i = 0; i <= 30; i++) {
            b = 2 * pi * i / 30; r = 4 + ring * 5
            line = line pt(i, cx + r * cos(b), cy - 40 + r * sin(b), 8 + ring)
        }
        print line
    }
}'
