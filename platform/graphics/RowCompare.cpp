#include "platform/graphics/RowCompare.h"

#include <cstring>

namespace rows {

// The first row that differs is searched whole; after it, a row is compared beside the box to
// widen it, and within it only when that found nothing. A row that differs is written over the
// box's width: all of its differences lie there, and the rest already agrees. Once the box is as
// wide as the copy, comparing could only tell rows to skip, and the rows are copied as they come.
RECT CopyChanges(BYTE* dst, std::size_t dstPitch, const BYTE* src, std::size_t srcPitch, int w,
                 int h, int bpp) {
    if (w <= 0 || bpp <= 0) return RECT{};
    const std::size_t n = std::size_t(w) * std::size_t(bpp);
    std::size_t first = n, last = 0;
    int top = -1, bottom = -1;
    for (int y = 0; y < h; ++y, dst += dstPitch, src += srcPitch) {
        if (top < 0) {
            if (Same(dst, src, n)) continue;
            first = FirstDifference(dst, src, n);
            last = LastDifference(dst, src, n);
            top = y;
        } else if ((first > 0 || last < n) && !Widen(dst, src, n, first, last) &&
                   Same(dst + first, src + first, last - first)) {
            continue;
        }
        std::memcpy(dst + first, src + first, last - first);
        bottom = y;
    }
    if (top < 0) return RECT{};
    const std::size_t b = std::size_t(bpp);
    return RECT{LONG(first / b), top, LONG((last - 1) / b) + 1, bottom + 1};
}

} // namespace rows
