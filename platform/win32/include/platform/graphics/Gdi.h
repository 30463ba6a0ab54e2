// Gdi.h (Windows) - the real GDI, and the one operation of our layer beside it.
#pragma once

#include "platform/Types.h"
#include "platform/graphics/Pixels.h"

#include <type_traits>

namespace gdi {
template <class F> void CALLBACK WalkLinePoint(int x, int y, LPARAM f) {
    (*reinterpret_cast<F*>(f))(x, y);
}
// LineDDA's points, f(x, y) for each in order.
template <class F> void WalkLine(int x0, int y0, int x1, int y1, F&& f) {
    using Walker = std::remove_reference_t<F>;
    LineDDA(x0, y0, x1, y1, &WalkLinePoint<Walker>, reinterpret_cast<LPARAM>(&f));
}
// Writes `count` colours along row y from x, as that many SetPixel calls would, clipped to the
// target: one transfer of device-independent bits instead of a call per pixel.
void SetPixelRow(HDC dc, int x, int y, const COLORREF* colours, int count);
// Writes each colour at its pixel as SetPixel would, into dc and then into `twin` (null: none).
// `bounds` holds every pixel; the real GDI needs it not.
void SetPixels(HDC dc, HDC twin, const px::ColourAt* pixels, int count, const RECT& bounds);
// GetPixel for many reads from one DC.
class PixelReader {
  public:
    explicit PixelReader(HDC dc) : dc_(dc) {}
    COLORREF Get(int x, int y) const { return dc_ ? GetPixel(dc_, x, y) : CLR_INVALID; }

  private:
    HDC dc_;
};
} // namespace gdi

// Our layer's StretchDIBits also takes the size of the rows' block, which it checks the image
// against; the caller has checked it, and Windows is given the packed DIB as it lies.
inline int StretchDIBits(HDC dst, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                         const void* bits, const void* info, UINT usage, DWORD rop, std::size_t) {
    return ::StretchDIBits(dst, x, y, w, h, sx, sy, sw, sh, bits,
                           static_cast<const BITMAPINFO*>(info), usage, rop);
}
