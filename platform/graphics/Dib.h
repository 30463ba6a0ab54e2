// Dib.h - the layout of a packed device-independent bitmap: an info header (40 bytes; larger
// ones up to 124 bytes read as 40-byte ones, with their bit-field masks) or a core header (12
// bytes), the three bit-field masks after a 40-byte header that asks for them, a colour table,
// then the pixel rows, each padded to 4 bytes, bottom-up or top-down. Uncompressed 1, 4, 8 and 24
// bits, which StretchDIBits and the bitmap loader read; on request also 16 and 32 bits, plain or
// with bit-field masks, for a reader that widens them to 24 (the preview). Nothing here reads
// past the sizes it is given.
#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <cstring>

namespace dib {

constexpr DWORD kBitFields = 3; // BI_BITFIELDS

// One colour channel of a 16- or 32-bit pixel: its mask, where it starts and how many bits wide.
struct Channel {
    DWORD mask = 0;
    int shift = 0;
    int width = 0;
};

struct Layout {
    int width = 0, height = 0; // height is positive; topDown tells the row order
    bool topDown = false;
    int bits = 0;                 // 1, 4, 8, 16, 24 or 32
    std::size_t headerSize = 0;   // the header's own size
    std::size_t tableStart = 0;   // after the header and any masks that follow it
    int colours = 0;              // colour table entries, at most 256
    int entrySize = 4;            // 4 after an info header, 3 after a core header
    std::size_t tableEnd = 0;     // tableStart + colours * entrySize
    std::size_t stride = 0;       // bytes per row
    std::size_t imageBytes = 0;   // stride * height
    std::size_t declaredSize = 0; // biSizeImage, 0 when not given
    Channel red, green, blue;     // of 16 and 32 bits: 5-5-5 and 8-8-8 unless masks say otherwise
};

// Reads the header from the `size` bytes at p. Answers null, or the reason it cannot be read:
// a short header, an unknown header size, a bit count or compression other than those above
// (16 and 32 bits only with highColour), masks that are empty or not one run of bits, an
// impossible size (beyond px::kMaxPixels), a colour count above 256. The colour table itself is
// not checked against `size`.
const char* ReadLayout(const void* p, std::size_t size, Layout* out, bool highColour = false);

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

// A channel's value widened to 8 bits by repeating its bits, so that its largest value is 255.
inline BYTE Expand(DWORD value, const Channel& c) {
    if (c.width >= 8) return BYTE(value >> (c.width - 8));
    DWORD out = 0;
    for (int at = 8 - c.width; at > -c.width; at -= c.width)
        out |= at >= 0 ? value << at : value >> -at;
    return BYTE(out);
}

// Pixel x of a stored row of 16, 24 or 32 bits as a colour 0x00BBGGRR.
inline COLORREF Colour(const BYTE* row, const Layout& l, int x) {
    if (l.bits == 24) return Pixel(row, 24, x);
    DWORD v = 0;
    if (l.bits == 16) {
        WORD w;
        std::memcpy(&w, row + 2 * std::size_t(x), 2);
        v = w;
    } else {
        std::memcpy(&v, row + 4 * std::size_t(x), 4);
    }
    auto channel = [v](const Channel& c) { return Expand((v & c.mask) >> c.shift, c); };
    return RGB(channel(l.red), channel(l.green), channel(l.blue));
}

} // namespace dib
