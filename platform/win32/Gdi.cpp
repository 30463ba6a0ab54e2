// Gdi.cpp (Windows) - the row of pixels of our layer, over the real GDI.
#include "platform/graphics/Gdi.h"

#include <initializer_list>

namespace gdi {

void SetPixelRow(HDC dc, int x, int y, const COLORREF* colours, int count) {
    for (int i = 0; i < count; ++i)
        SetPixelV(dc, x + i, y, colours[i]);
}

void SetPixels(HDC dc, HDC twin, const px::ColourAt* pixels, int count, const RECT&) {
    for (HDC target : {dc, twin}) {
        if (!target) continue;
        for (int i = 0; i < count; ++i)
            SetPixelV(target, pixels[i].x, pixels[i].y, pixels[i].colour);
    }
}

} // namespace gdi
