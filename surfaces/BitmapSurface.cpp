// BitmapSurface.cpp - bitmaps into off-screen surfaces, and colour keys in a surface's format.
//
// Colours reach a surface only through GDI: the bitmap is stretched into the surface's DC, and a
// key colour is painted into pixel 0, 0 and read back raw. So a key always equals the pixels GDI
// wrote, whatever the surface's format and palette.
#include "surfaces/BitmapSurface.h"

#include "base/DebugLog.h"
#include "platform/graphics/Gdi.h"
#include "platform/system/Resources.h"
#include "platform/windowing/Window.h"

#include <cstring>

LPDIRECTDRAWSURFACE LoadBitmapSurface(LPDIRECTDRAW dd, LPCSTR name, int width, int height,
                                      RECT* outRect) {
    DebugPrint("Loading\n");
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), name, IMAGE_BITMAP,
                                                     width, height, LR_CREATEDIBSECTION));
    if (!bitmap && !IS_INTRESOURCE(name))
        bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, name, IMAGE_BITMAP, width, height,
                                                 LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!bitmap) return nullptr;

    BITMAP info{};
    GetObjectA(bitmap, sizeof info, &info);
    if (outRect) *outRect = RECT{0, 0, info.bmWidth, info.bmHeight};

    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = DWORD(info.bmWidth);
    desc.dwHeight = DWORD(info.bmHeight);
    LPDIRECTDRAWSURFACE surface = nullptr;
    if (!dd || dd->CreateSurface(&desc, &surface, nullptr) != DD_OK) {
        DeleteObject(bitmap);
        return nullptr;
    }
    CopyBitmapToSurface(surface, bitmap, 0, 0, 0, 0);
    DeleteObject(bitmap);
    return surface;
}

HRESULT CopyBitmapToSurface(LPDIRECTDRAWSURFACE surface, HBITMAP bitmap, int x, int y, int width,
                            int height) {
    if (!bitmap || !surface) return E_FAIL;
    surface->Restore();
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(memory, bitmap);

    BITMAP info{};
    GetObjectA(bitmap, sizeof info, &info);
    if (width == 0) width = info.bmWidth;
    if (height == 0) height = info.bmHeight;
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_HEIGHT | DDSD_WIDTH;
    surface->GetSurfaceDesc(&desc);

    HDC dc = nullptr;
    const HRESULT hr = surface->GetDC(&dc);
    if (hr == DD_OK) {
        StretchBlt(dc, 0, 0, int(desc.dwWidth), int(desc.dwHeight), memory, x, y, width, height,
                   SRCCOPY);
        surface->ReleaseDC(dc);
    }
    if (previous) SelectObject(memory, previous);
    DeleteDC(memory);
    return hr;
}

DWORD MatchSurfaceColor(LPDIRECTDRAWSURFACE surface, COLORREF colour) {
    DWORD result = 0xFFFFFFFFu;
    if (!surface) return result;
    COLORREF former = CLR_INVALID;
    bool painted = false;
    HDC dc = nullptr;
    if (colour != CLR_INVALID && surface->GetDC(&dc) == DD_OK) {
        former = GetPixel(dc, 0, 0);
        SetPixel(dc, 0, 0, colour);
        surface->ReleaseDC(dc);
        painted = true;
    }

    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    HRESULT hr;
    while ((hr = surface->Lock(nullptr, &desc, 0, nullptr)) == DDERR_WASSTILLDRAWING) {
    }
    if (hr == DD_OK) {
        std::memcpy(&result, desc.lpSurface, sizeof result);
        const DWORD bits = desc.ddpfPixelFormat.dwRGBBitCount;
        if (bits < 32) result &= (DWORD(1) << bits) - 1;
        surface->Unlock(nullptr);
    }

    if (painted && surface->GetDC(&dc) == DD_OK) {
        SetPixel(dc, 0, 0, former);
        surface->ReleaseDC(dc);
    }
    return result;
}

HRESULT SetSurfaceColorKey(LPDIRECTDRAWSURFACE surface, COLORREF colour) {
    if (!surface) return E_FAIL;
    DDCOLORKEY key;
    key.dwColorSpaceLowValue = key.dwColorSpaceHighValue = MatchSurfaceColor(surface, colour);
    return surface->SetColorKey(DDCKEY_SRCBLT, &key);
}
