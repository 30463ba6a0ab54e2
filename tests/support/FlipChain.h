// FlipChain.h - the display most DirectDraw tests draw on: exclusive full screen in one mode
// with a flipping primary of one back surface; and the box of a stamp's pixels.
#pragma once

#include "platform/Platform.h"
#include "platform/Types.h"
#include "platform/backends/Backend.h"
#include "platform/graphics/DDraw.h"
#include "platform/graphics/Pixels.h"
#include "platform/graphics/Xrgb.h"
#include "platform/system/Clock.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace test {

// A clean platform on the virtual clock (flips jump it instead of sleeping), shown on `screen`,
// and a DirectDraw object in dd.
inline HRESULT StartDirectDraw(backend::DisplayBackend& screen, IDirectDraw** dd) {
    platform::Reset();
    clk::UseVirtual();
    backend::Set(&screen);
    return DirectDrawCreate(nullptr, dd, nullptr);
}

// Releases what the test made, in the order given (what the DirectDraw object made before it),
// and leaves the platform as StartDirectDraw found it.
template <typename... Objects> void EndDirectDraw(Objects*... objects) {
    ((objects ? void(objects->Release()) : void()), ...);
    backend::Set(nullptr);
    platform::Reset();
}

constexpr DWORD kFullScreen = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN;

// An off-screen surface of the display's format.
inline HRESULT CreateOffscreen(IDirectDraw* dd, int width, int height,
                               IDirectDrawSurface** surface) {
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = DWORD(width);
    desc.dwHeight = DWORD(height);
    return dd->CreateSurface(&desc, surface, nullptr);
}

// A flipping primary with `backs` back surfaces, in the current mode.
inline HRESULT CreateFlipChain(IDirectDraw* dd, IDirectDrawSurface** front, DWORD backs = 1) {
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = backs;
    return dd->CreateSurface(&desc, front, nullptr);
}

// The cooperative level `level` for hwnd, the mode width x height x bits, and a flip chain in
// front and, unless null, back (which then holds a reference of its own). Answers the first
// failure.
inline HRESULT TakeFlipChain(IDirectDraw* dd, int width, int height, int bits,
                             IDirectDrawSurface** front, IDirectDrawSurface** back = nullptr,
                             DWORD level = kFullScreen, HWND hwnd = nullptr) {
    if (HRESULT hr = dd->SetCooperativeLevel(hwnd, level)) return hr;
    if (HRESULT hr = dd->SetDisplayMode(DWORD(width), DWORD(height), DWORD(bits))) return hr;
    if (HRESULT hr = CreateFlipChain(dd, front)) return hr;
    if (!back) return DD_OK;
    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    return (*front)->GetAttachedSurface(&caps, back);
}

// The smallest box that holds every pixel (right and bottom exclusive).
inline RECT Bounds(const std::vector<px::ColourAt>& pixels) {
    RECT b{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (const px::ColourAt& p : pixels) {
        b.left = std::min<LONG>(b.left, p.x);
        b.top = std::min<LONG>(b.top, p.y);
        b.right = std::max<LONG>(b.right, p.x + 1);
        b.bottom = std::max<LONG>(b.bottom, p.y + 1);
    }
    return b;
}

// The surface's pixels converted whole, at once: what a screen must show when every write to it
// has been presented.
inline std::vector<std::uint32_t> Converted(const IDirectDrawSurface& s) {
    px::XrgbPicture p;
    p.Update(*s.pixels, RECT{0, 0, s.pixels->Width(), s.pixels->Height()});
    return {p.Pixels().begin(), p.Pixels().end()};
}

} // namespace test
