// Gdi.cpp (Windows) - the row of pixels of our layer, over the real GDI.
#include "platform/graphics/Gdi.h"

namespace gdi {

void SetPixelRow(HDC dc, int x, int y, const COLORREF* colours, int count) {
    for (int i = 0; i < count; ++i)
        SetPixelV(dc, x + i, y, colours[i]);
}

} // namespace gdi
