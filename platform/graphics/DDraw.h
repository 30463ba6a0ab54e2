// DDraw.h - a software DirectDraw: the display object, flipping surfaces, off-screen surfaces
// and palettes, over pixel buffers, presented by the display backend.
//
// A display mode's depth sets the format of every surface (the backend's screen depth before any
// mode is set). The primary flip chain has one back surface; Flip waits for the next refresh on
// the platform clock and swaps the contents, and the backend then shows the front surface
// converted through the palette. Surfaces are lost when the display is taken away (the normal
// cooperative level after the exclusive one, a display mode change, RestoreDisplayMode, the
// release of the DirectDraw object) and answer DDERR_SURFACELOST until restored; a restored
// surface keeps no pixels, and one that no longer fits the current mode answers DDERR_WRONGMODE.
//
// A surface with a DC handed out or locked answers DDERR_SURFACEBUSY to copies, flips and locks.
//
// Tests make any operation answer busy, lost or failed through platform/system/Faults.h.
#pragma once

#include "platform/Types.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Pixels.h"

#include <cstdint>
#include <memory>

constexpr DWORD DDSCL_FULLSCREEN = 0x1;
constexpr DWORD DDSCL_ALLOWREBOOT = 0x2;
constexpr DWORD DDSCL_NOWINDOWCHANGES = 0x4;
constexpr DWORD DDSCL_NORMAL = 0x8;
constexpr DWORD DDSCL_EXCLUSIVE = 0x10;

constexpr DWORD DDSD_CAPS = 0x1;
constexpr DWORD DDSD_HEIGHT = 0x2;
constexpr DWORD DDSD_WIDTH = 0x4;
constexpr DWORD DDSD_PITCH = 0x8;
constexpr DWORD DDSD_BACKBUFFERCOUNT = 0x20;
constexpr DWORD DDSD_LPSURFACE = 0x800;
constexpr DWORD DDSD_PIXELFORMAT = 0x1000;
constexpr DWORD DDSD_CKSRCBLT = 0x10000;
constexpr DWORD DDSD_REFRESHRATE = 0x40000;

constexpr DWORD DDPF_PALETTEINDEXED8 = 0x20;
constexpr DWORD DDPF_RGB = 0x40;

constexpr DWORD DDSCAPS_BACKBUFFER = 0x4;
constexpr DWORD DDSCAPS_COMPLEX = 0x8;
constexpr DWORD DDSCAPS_FLIP = 0x10;
constexpr DWORD DDSCAPS_FRONTBUFFER = 0x20;
constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x200;
constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x800;

constexpr DWORD DDPCAPS_8BIT = 0x4;
constexpr DWORD DDPCAPS_ALLOW256 = 0x40;

constexpr DWORD DDBLTFAST_NOCOLORKEY = 0x0;
constexpr DWORD DDBLTFAST_SRCCOLORKEY = 0x1;
constexpr DWORD DDBLTFAST_WAIT = 0x10;

constexpr DWORD DDCKEY_SRCBLT = 0x8;

constexpr HRESULT DDENUMRET_CANCEL = 0;
constexpr HRESULT DDENUMRET_OK = 1;

// Result codes of this layer beyond the common ones of platform/Types.h.
constexpr HRESULT DDERR_INVALIDPIXELFORMAT = HRESULT(0x88760091u);
constexpr HRESULT DDERR_NOCOLORKEY = HRESULT(0x887600D7u);
constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = HRESULT(0x88760234u);
constexpr HRESULT DDERR_NOTFLIPPABLE = HRESULT(0x88760246u);
constexpr HRESULT DDERR_WRONGMODE = HRESULT(0x8876024Bu);
constexpr HRESULT DDERR_DCALREADYCREATED = HRESULT(0x8876026Cu);

struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue = 0;
    DWORD dwColorSpaceHighValue = 0;
};

struct DDPIXELFORMAT {
    DWORD dwSize = 32;
    DWORD dwFlags = 0;
    DWORD dwRGBBitCount = 0;
    DWORD dwRBitMask = 0, dwGBitMask = 0, dwBBitMask = 0;
};

struct DDSCAPS {
    DWORD dwCaps = 0;
};

struct DDSURFACEDESC {
    DWORD dwSize = sizeof(DDSURFACEDESC);
    DWORD dwFlags = 0;
    DWORD dwHeight = 0;
    DWORD dwWidth = 0;
    LONG lPitch = 0;
    DWORD dwBackBufferCount = 0;
    DWORD dwRefreshRate = 0;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
    void* lpSurface = nullptr;
};

class IDirectDraw;
class IDirectDrawSurface;
class IDirectDrawPalette;
using LPDIRECTDRAW = IDirectDraw*;
using LPDIRECTDRAWSURFACE = IDirectDrawSurface*;
using LPDIRECTDRAWPALETTE = IDirectDrawPalette*;
using LPDDENUMMODESCALLBACK = HRESULT (*)(DDSURFACEDESC* desc, void* context);

namespace ddraw {
struct Display; // the state shared by the display object and its surfaces
// On a screen that scans out, shows the front-surface writes whose refresh has come; answers
// when the next of those still waiting is due (the maximum when none waits). The message loop
// calls it before it waits.
std::uint64_t ShowDueWrites();
} // namespace ddraw

class IDirectDrawPalette {
  public:
    HRESULT SetEntries(DWORD flags, DWORD first, DWORD count, const PALETTEENTRY* entries);
    HRESULT GetEntries(DWORD flags, DWORD first, DWORD count, PALETTEENTRY* entries);
    ULONG AddRef();
    ULONG Release();

    std::shared_ptr<px::Palette> palette;
    std::shared_ptr<ddraw::Display> display;
    ULONG refs = 1;
};

class IDirectDrawSurface {
  public:
    HRESULT GetAttachedSurface(DDSCAPS* caps, LPDIRECTDRAWSURFACE* out);
    HRESULT SetPalette(LPDIRECTDRAWPALETTE palette);
    HRESULT GetDC(HDC* out);
    HRESULT ReleaseDC(HDC dc);
    // Copies src's rectangle (the whole source when null) to x, y, both surfaces in one format.
    // With DDBLTFAST_SRCCOLORKEY, source pixels equal to src's colour key are skipped. Does not
    // clip: a rectangle that does not fit either surface answers DDERR_INVALIDPARAMS.
    HRESULT BltFast(DWORD x, DWORD y, LPDIRECTDRAWSURFACE src, RECT* srcRect, DWORD flags);
    // Primary only: waits for the next refresh, then swaps the front and back contents.
    HRESULT Flip(LPDIRECTDRAWSURFACE target, DWORD flags);
    // A lost surface comes back with zero pixels (a chain comes back whole); others stay as
    // they are.
    HRESULT Restore();
    HRESULT IsLost();
    HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, void* event);
    HRESULT Unlock(void* data);
    HRESULT GetSurfaceDesc(DDSURFACEDESC* desc);
    HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key);
    ULONG AddRef();
    ULONG Release();

    // The implementation's state, public for the backend and for tests.
    std::shared_ptr<px::PixelBuffer> pixels;
    std::shared_ptr<ddraw::Display> display;
    DWORD caps = 0;
    bool lost = false;
    bool locked = false;
    bool hasColorKey = false;
    DWORD colorKey = 0; // raw value, limited to the format's colour bits
    HDC dc = nullptr;   // the DC handed out by GetDC, until ReleaseDC
    LPDIRECTDRAWPALETTE attachedPalette = nullptr;
    LPDIRECTDRAWSURFACE back = nullptr;  // for the primary: its back surface
    LPDIRECTDRAWSURFACE front = nullptr; // for the back surface: its primary
    RECT lockRect{};                     // what Lock handed out, until Unlock
    // For a buffer of the flip chain: outside this rectangle it holds what was last presented.
    RECT damage{};
    // The damage is one stamp's changes, written since the buffer matched what was last
    // presented: it holds every pixel that differs, and some pixel does. A present takes it as
    // it is, without comparing.
    bool damageExact = false;
    ULONG refs = 1;
};

class IDirectDraw {
  public:
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags);
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits);
    HRESULT RestoreDisplayMode();
    HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC* match, void* context,
                             LPDDENUMMODESCALLBACK callback);
    HRESULT CreateSurface(DDSURFACEDESC* desc, LPDIRECTDRAWSURFACE* out, void* outer);
    HRESULT CreatePalette(DWORD flags, const PALETTEENTRY* entries, LPDIRECTDRAWPALETTE* out,
                          void* outer);
    ULONG AddRef();
    ULONG Release();

    std::shared_ptr<ddraw::Display> display;
    ULONG refs = 1;
};

HRESULT DirectDrawCreate(void* guid, LPDIRECTDRAW* out, void* outer);
