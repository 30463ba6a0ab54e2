// Types.h - the Windows types, result codes and constants the system uses, as plain C++.
//
// Handles are pointers to opaque objects of this platform layer (GDI objects, DirectDraw
// objects) or small integer values that are looked up in a table (windows), so that a stale
// or made-up handle is never dereferenced.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using HRESULT = std::int32_t;
using COLORREF = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPCSTR = const char*;
using LPSTR = char*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

struct RECT {
    LONG left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const RECT&, const RECT&) = default;
};

struct POINT {
    LONG x = 0, y = 0;
    friend bool operator==(const POINT&, const POINT&) = default;
};

struct SIZE {
    LONG cx = 0, cy = 0;
};

// Colours: 0x00BBGGRR; a top byte of 0x02 marks a palette-relative colour.
constexpr COLORREF kPaletteRelative = 0x02000000u;
constexpr COLORREF RGB(int r, int g, int b) {
    return COLORREF(BYTE(r)) | (COLORREF(BYTE(g)) << 8) | (COLORREF(BYTE(b)) << 16);
}
constexpr COLORREF PALETTERGB(int r, int g, int b) {
    return kPaletteRelative | RGB(r, g, b);
}
constexpr BYTE GetRValue(COLORREF c) {
    return BYTE(c);
}
constexpr BYTE GetGValue(COLORREF c) {
    return BYTE(c >> 8);
}
constexpr BYTE GetBValue(COLORREF c) {
    return BYTE(c >> 16);
}
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// Result codes.
constexpr HRESULT S_OK = 0;
constexpr HRESULT DD_OK = 0;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT DDERR_GENERIC = E_FAIL;
constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
constexpr HRESULT DDERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DDERR_WASSTILLDRAWING = HRESULT(0x8876021Cu);
constexpr HRESULT DDERR_SURFACELOST = HRESULT(0x887601C2u);
constexpr HRESULT DDERR_NOEXCLUSIVEMODE = HRESULT(0x887600E1u);
constexpr HRESULT DDERR_INVALIDMODE = HRESULT(0x88760078u);
constexpr HRESULT DDERR_NOTLOCKED = HRESULT(0x887602E6u);
constexpr HRESULT DDERR_CANTCREATEDC = HRESULT(0x8876024Cu);
constexpr HRESULT DDERR_NOTFOUND = HRESULT(0x887600FFu);
constexpr HRESULT DDERR_SURFACEBUSY = HRESULT(0x887601B2u);

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// Palettes, laid out as in Windows.
struct PALETTEENTRY {
    BYTE peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};
constexpr BYTE PC_NOCOLLAPSE = 4;

// A LOGPALETTE with room for 256 entries. Callers that hold one as raw bytes (the 1032-byte
// palette buffer of a render file) reinterpret them through this layout.
struct LOGPALETTE {
    WORD palVersion = 0x300;
    WORD palNumEntries = 0;
    PALETTEENTRY palPalEntry[256];
};
static_assert(sizeof(LOGPALETTE) == 1028);

// Handles.
struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;

namespace gdi {
class Object;
class DeviceContext;
} // namespace gdi
using HGDIOBJ = gdi::Object*;
using HDC = gdi::DeviceContext*;
using HBITMAP = gdi::Object*;
using HBRUSH = gdi::Object*;
using HPALETTE = gdi::Object*;

// Integer resource names.
inline LPCSTR MAKEINTRESOURCEA(int id) {
    return reinterpret_cast<LPCSTR>(std::uintptr_t(WORD(id)));
}
inline bool IS_INTRESOURCE(LPCSTR name) {
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}
