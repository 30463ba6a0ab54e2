// Dib.h - the layout of a packed device-independent bitmap: an info header (40 bytes; larger
// ones up to 124 bytes read as 40-byte ones) or a core header (12 bytes), a colour table, then
// the pixel rows, each padded to 4 bytes, bottom-up or top-down. Only what the saver uses: 1, 4,
// 8 and 24 bits, uncompressed. Shared by StretchDIBits and the bitmap reader; nothing here reads
// past the sizes it is given.
#pragma once

#include "platform/Types.h"

#include <cstddef>

namespace dib {

struct Layout {
    int width = 0, height = 0; // height is positive; topDown tells the row order
    bool topDown = false;
    int bits = 0;                 // 1, 4, 8 or 24
    std::size_t headerSize = 0;   // bytes before the colour table
    int colours = 0;              // colour table entries, at most 256
    int entrySize = 4;            // 4 after an info header, 3 after a core header
    std::size_t tableEnd = 0;     // headerSize + colours * entrySize
    std::size_t stride = 0;       // bytes per row
    std::size_t imageBytes = 0;   // stride * height
    std::size_t declaredSize = 0; // biSizeImage, 0 when not given
};

// Reads the header from the `size` bytes at p. Answers null, or the reason it cannot be read:
// a short header, an unknown header size, a bit count or compression other than those above, an
// impossible size (beyond px::kMaxPixels), a colour count above 256. The colour table itself is
// not checked against `size`.
const char* ReadLayout(const void* p, std::size_t size, Layout* out);

// The colour table of the DIB at p (at least l.tableEnd bytes) as COLORREFs; the entries beyond
// the table are black.
void ReadColours(const void* p, const Layout& l, COLORREF out[256]);

// The image row (0 = top) that stored row r (0 = first in memory) shows.
inline int ImageRow(const Layout& l, int r) {
    return l.topDown ? r : l.height - 1 - r;
}

// Pixel x of a stored row: a colour table index for 1 to 8 bits, a colour 0x00BBGGRR for 24.
inline DWORD Pixel(const BYTE* row, int bits, int x) {
    switch (bits) {
    case 1:
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    case 8:
        return row[x];
    default: {
        const BYTE* p = row + 3 * std::size_t(x);
        return RGB(p[2], p[1], p[0]);
    }
    }
}

} // namespace dib
