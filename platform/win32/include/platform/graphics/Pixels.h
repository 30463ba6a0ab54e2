// Pixels.h (Windows) - of the pixel formats, only the colour cube that stands in for a palette
// before a drawing brings its own: the GDI and DirectDraw of Windows hold the pixels.
#pragma once

#include "platform/Types.h"

namespace px {
// The largest image, in pixels, that the bitmap readers take.
constexpr long long kMaxPixels = 64ll * 1024 * 1024;
// Entry i of the 3-3-2 colour cube: red in bits 5 to 7, green in 2 to 4, blue in 0 and 1.
constexpr PALETTEENTRY CubeEntry(int i) {
    return PALETTEENTRY{BYTE(((i >> 5) & 7) * 255 / 7), BYTE(((i >> 2) & 7) * 255 / 7),
                        BYTE((i & 3) * 85), 0};
}
// A colour at a pixel: one of the pixels a brush stamp writes.
struct ColourAt {
    int x, y;
    COLORREF colour;
};
} // namespace px
