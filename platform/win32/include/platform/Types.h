// Types.h (Windows) - the real Windows types, and the names of our layer beside them.
//
// The system keeps a logical palette of all 256 entries in one object (and reads render files'
// palettes through that layout), where Windows declares LOGPALETTE with room for one entry and
// leaves the rest to the allocation: the Windows name is moved aside, and LOGPALETTE here is the
// full one, which the GDI palette functions take as Windows' own.
#pragma once

#define LOGPALETTE WINDOWS_LOGPALETTE
#include <windows.h>
#undef LOGPALETTE

#include <cstddef>
#include <cstdint>

struct LOGPALETTE {
    WORD palVersion = 0x300;
    WORD palNumEntries = 0;
    PALETTEENTRY palPalEntry[256];
};
static_assert(sizeof(LOGPALETTE) == 1028);
static_assert(offsetof(LOGPALETTE, palPalEntry) == offsetof(WINDOWS_LOGPALETTE, palPalEntry));

inline HPALETTE CreatePalette(const LOGPALETTE* lp) {
    return ::CreatePalette(reinterpret_cast<const WINDOWS_LOGPALETTE*>(lp));
}

constexpr COLORREF kPaletteRelative = 0x02000000u;

// Our layer compares points and rectangles as values.
inline bool operator==(const POINT& a, const POINT& b) {
    return a.x == b.x && a.y == b.y;
}
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
