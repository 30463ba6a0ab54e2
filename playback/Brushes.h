// Brushes.h - the facts of the pen that a render file speaks of: the brush types of command 1,
// the pen size classes (one brush mask of each family per class) and the class that a point's
// pressure selects. The engine, the commands and the tools that read or make drawings share them.
#pragma once

// iBrushType holds any value a file gives; only these four paint: with any other type a stroke
// moves the hand and paints nothing.
enum BrushType : int {
    BRUSH_SOFT = 1,
    BRUSH_DARKEN = 2,
    BRUSH_SMUDGE = 3,
    BRUSH_TEXTURE = 4,
};
constexpr int kFirstBrush = BRUSH_SOFT;
constexpr int kLastBrush = BRUSH_TEXTURE;

// Pen size classes run 0 to kMaxPenSize, one brush mask of each family per class; a pen size from
// a render file or a saved state outside them is clamped into them.
constexpr int kMaxPenSize = 4;
constexpr int ClampPenSize(int size) {
    return size < 0 ? 0 : size > kMaxPenSize ? kMaxPenSize : size;
}

// The pen size class of a pressure value: 0..3, 4..6, 7..9, 10..12 and 13..15 give 0 to 4.
constexpr int PressureClass(int pressure) {
    return pressure <= 3 ? 0 : pressure <= 6 ? 1 : pressure <= 9 ? 2 : pressure <= 12 ? 3 : 4;
}
