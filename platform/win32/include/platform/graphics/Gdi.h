// Gdi.h (Windows) - the real GDI, and the one operation of our layer beside it.
#pragma once

#include "platform/Types.h"

namespace gdi {
// Writes `count` colours along row y from x, as that many SetPixel calls would, clipped to the
// target: one transfer of device-independent bits instead of a call per pixel.
void SetPixelRow(HDC dc, int x, int y, const COLORREF* colours, int count);
} // namespace gdi

// Our layer's StretchDIBits also takes the size of the rows' block, which it checks the image
// against; the caller has checked it, and Windows is given the packed DIB as it lies.
inline int StretchDIBits(HDC dst, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                         const void* bits, const void* info, UINT usage, DWORD rop, std::size_t) {
    return ::StretchDIBits(dst, x, y, w, h, sx, sy, sw, sh, bits,
                           static_cast<const BITMAPINFO*>(info), usage, rop);
}
