// Surfaces.cpp - the surface manager: the exclusive display, the flip chain, the canvas, the
// paper DC and the palette.
#include "surfaces/Surfaces.h"

#include "base/DebugLog.h"
#include "base/DisplayModes.h"
#include "base/Globals.h"
#include "platform/graphics/Rect.h"
#include "platform/windowing/Window.h"

#include <cstdio>

#define SURFACE_GLOBALS(X)                                                                         \
    X(CSurfaces*, pSurfaces, nullptr)                                                              \
    X(bool, bShowHand, false)
SURFACE_GLOBALS(VELLIUM_DEFINE_GLOBAL)

namespace {

// Nulling the caller's own pointer lets a half-built set be released, and released again, without
// a second Release.
template <class T> void ReleaseObject(T*& object) {
    if (!object) return;
    object->Release();
    object = nullptr;
}

// A missing surface is only logged, so EraseBackground passes all three without checking them.
void FillSurface(LPDIRECTDRAWSURFACE surface, const RECT& r, HBRUSH brush) {
    HDC dc = nullptr;
    if (!surface || surface->GetDC(&dc) != DD_OK) {
        DebugPrint("GetDC() failed\n");
        return;
    }
    FillRect(dc, &r, brush);
    surface->ReleaseDC(dc);
}

} // namespace

// The C runtime generator is left as the drawing library seeded it from the clock: reseeding it
// here with a constant would make the random drawing order the same on every run.
CSurfaces::CSurfaces() = default;

CSurfaces::~CSurfaces() {
    // Raised before the release because the frame loops that retry a busy surface stop on this
    // flag.
    bAbort = 1;
    if (bInitialised) {
        bInitialised = 0;
        ReleaseSurfaces();
    }
}

BOOL CSurfaces::InitSurfaces(HWND hwnd, const LOGPALETTE* palette, int left, int top, int right,
                             int bottom) {
    const int w = CurrentWidth(), h = CurrentHeight(), d = CurrentDepth();
    DebugPrint("Initializing surfaces\n");
    DebugPrintF("w: %d h: %d d: %d\n", w, h, d);
    for (int b = 0; b < kFlipBuffers; ++b) {
        SetRect(&rcHand[b], 0, 0, w - 1, h - 1);
        SetRect(&rcDirty[b], 0, 0, w - 1, h - 1);
    }
    DebugPrint("Here 1");
    if (!IsWindow(hwnd)) return FALSE;
    // A failed attempt leaves what it made for destruction; a retry (the driver tries again at
    // the next tick) gives it back first, or every attempt would keep a display's worth.
    if (bInitialised) ReleaseSurfaces();
    SetRect(&rcScreen, left, top, right, bottom);
    bInitialised = 1;
    hWnd = hwnd;

    HRESULT hr = DirectDrawCreate(nullptr, &pDirectDraw, nullptr);
    if (hr != DD_OK) {
        DebugPrintF("DirectDrawCreate failed - code: %d\n", int(hr));
        return FALSE;
    }
    hr = pDirectDraw->SetCooperativeLevel(hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN |
                                                    DDSCL_NOWINDOWCHANGES);
    if (hr != DD_OK) {
        DebugPrintF("SetCooperativeLevel failed - code: %d\n", int(hr));
        return FALSE;
    }
    hr = pDirectDraw->SetDisplayMode(DWORD(w), DWORD(h), DWORD(d));
    if (hr != DD_OK) {
        DebugPrintF("SetDisplayMode failed - code: %d\n", int(hr));
        return FALSE;
    }

    DDSURFACEDESC chain{};
    chain.dwSize = sizeof chain;
    chain.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    chain.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    chain.dwBackBufferCount = 1;
    if (pDirectDraw->CreateSurface(&chain, &pFront, nullptr) != DD_OK) return FALSE;
    DebugPrint("Here 2");
    DDSCAPS backCaps{};
    backCaps.dwCaps = DDSCAPS_BACKBUFFER;
    if (pFront->GetAttachedSurface(&backCaps, &pBack) != DD_OK) return FALSE;

    DDSURFACEDESC canvas{};
    canvas.dwSize = sizeof canvas;
    canvas.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    canvas.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    canvas.dwWidth = DWORD(w);
    canvas.dwHeight = DWORD(h);
    if (pDirectDraw->CreateSurface(&canvas, &pCanvas, nullptr) != DD_OK) return FALSE;

    if (d == 8) {
        PALETTEENTRY* entries = palette ? const_cast<PALETTEENTRY*>(palette->palPalEntry) : nullptr;
        if (pDirectDraw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &pPalette,
                                       nullptr) != DD_OK)
            return FALSE;
        // The line values are those the error box has always shown for these three calls.
        if (HRESULT e = pBack->SetPalette(pPalette); e != DD_OK) DDError(e, 164);
        if (HRESULT e = pFront->SetPalette(pPalette); e != DD_OK) DDError(e, 167);
        if (HRESULT e = pCanvas->SetPalette(pPalette); e != DD_OK) DDError(e, 170);
    }
    DebugPrint("Here 3");
    EraseBackground(kScreenGrey, TRUE);

    if (bShowHand) {
        const int firstIds[kHandSets] = {d <= 8 ? kPencilImagesPaletted : kPencilImagesDeep,
                                         d <= 8 ? kFingerImagesPaletted : kFingerImagesDeep};
        for (int s = 0; s < kHandSets; ++s) {
            HandSet& set = handSets[s];
            set.pDirectDraw = pDirectDraw;
            set.iFirstId = firstIds[s];
            set.iCount = kHandImagesPerSet;
            set.pImages = new HandImage[kHandImagesPerSet];
        }
    }

    HDC renderDC = nullptr;
    GetRenderDC(&renderDC);
    hdcPaper = CreateCompatibleDC(renderDC);
    DebugPrint("Here 4");
    if (d == 8) {
        hPalette = palette ? CreatePalette(palette) : nullptr;
        if (!hPalette)
            DebugPrint("CreatePalette failed\n");
        else
            hPaletteOld = SelectPalette(hdcPaper, hPalette, FALSE);
    }
    hbmPaper = CreateCompatibleBitmap(renderDC, w, h);
    hbmPaperOld = static_cast<HBITMAP>(SelectObject(hdcPaper, hbmPaper));
    ReleaseRenderDC(renderDC);
    DebugPrint("Completed Initializing surfaces\n");
    return TRUE;
}

// The DirectDraw object goes last of its group, since restoring the display mode still needs it.
// Every pointer ends null, so a repeated call does nothing.
void CSurfaces::ReleaseSurfaces() {
    DebugPrint("Releasing DD  Object\n");
    if (pDirectDraw) {
        ReleaseObject(pCanvas);
        ReleaseObject(pBack);
        ReleaseObject(pFront);
        ReleaseObject(pSavingBanner);
        ReleaseObject(pRestoringBanner);
        for (HandSet& set : handSets) {
            if (!set.pImages) continue;
            for (int i = 0; i < set.iCount; ++i)
                ReleaseObject(set.pImages[i].pSurface);
            delete[] set.pImages;
            set.pImages = nullptr;
        }
        // It points into the image arrays just deleted; DrawFrame leaves the hand out when it is
        // null.
        pCurrentImage = nullptr;
        ReleaseObject(pPalette);
        pDirectDraw->RestoreDisplayMode();
        ReleaseObject(pDirectDraw);
    }
    // The DC goes first: its bitmap and palette can be deleted only once no DC has them selected.
    if (hdcPaper) DeleteDC(hdcPaper);
    if (hbmPaper) DeleteObject(hbmPaper);
    if (hPalette) DeleteObject(hPalette);
    hdcPaper = nullptr;
    hbmPaper = hbmPaperOld = nullptr;
    hPalette = hPaletteOld = nullptr;
}

void CSurfaces::EraseBackground(COLORREF colour, BOOL bAlsoPaper) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillSurface(pFront, rcScreen, brush);
    FillSurface(pBack, rcScreen, brush);
    FillSurface(pCanvas, rcScreen, brush);
    if (bAlsoPaper && hdcPaper) FillRect(hdcPaper, &rcScreen, brush);
    DeleteObject(brush);
    for (int b = 0; b < kFlipBuffers; ++b) {
        SetRect(&rcHand[b], 0, 0, CurrentWidth() - 1, CurrentHeight() - 1);
        SetRectEmpty(&rcDirty[b]);
        bFullRedraw[b] = 1;
    }
}

HRESULT CSurfaces::GetRenderDC(HDC* out) {
    LPDIRECTDRAWSURFACE target = bShowHand ? pCanvas : pFront;
    if (!target) {
        *out = nullptr;
        return DDERR_GENERIC;
    }
    return target->GetDC(out);
}

// The target is chosen again from bShowHand, so the flag must not change between getting and
// releasing the DC. A null DC is ignored.
void CSurfaces::ReleaseRenderDC(HDC dc) {
    LPDIRECTDRAWSURFACE target = bShowHand ? pCanvas : pFront;
    if (target && dc) target->ReleaseDC(dc);
}

void CSurfaces::SelectNewPalette(int first, int count, const LOGPALETTE* palette) {
    DebugPrint("\n*** Selecting NEW palette\n");
    if (!palette) return;
    if (pPalette)
        pPalette->SetEntries(0, DWORD(first), DWORD(count),
                             const_cast<PALETTEENTRY*>(palette->palPalEntry));
    if (hPalette) SetPaletteEntries(hPalette, 0, kPaletteEntries, palette->palPalEntry);
    if (hdcPaper) RealizePalette(hdcPaper);
}

void CSurfaces::DDError(HRESULT code, int line) {
    char text[96];
    // Only the low 16 bits are shown, the part that tells DirectDraw errors apart: 0x88760096
    // appears as 150.
    std::snprintf(text, sizeof text, "DDError File: %s Line: %d Code: %lu", "Surfaces", line,
                  static_cast<unsigned long>(DWORD(code) & 0xFFFF));
    MessageBoxA(nullptr, text, "DEBUG", MB_OK);
}

void ResetSurfaceGlobals() {
    delete pSurfaces;
    SURFACE_GLOBALS(VELLIUM_RESET_GLOBAL)
}
