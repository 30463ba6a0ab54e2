// Surfaces.cpp - the surface manager: the exclusive display, the flip chain, the canvas, the
// paper DC and the palette.
#include "surfaces/Surfaces.h"

CSurfaces* pSurfaces = nullptr;
bool bShowHand = false;

CSurfaces::CSurfaces() {}

CSurfaces::~CSurfaces() {
    bAbort = 1;
    if (bInitialised) {
        bInitialised = 0;
        ReleaseSurfaces();
    }
}

BOOL CSurfaces::InitSurfaces(HWND hwnd, const LOGPALETTE* palette, int left, int top, int right,
                             int bottom) {
    (void)hwnd, (void)palette, (void)left, (void)top, (void)right, (void)bottom;
    return FALSE;
}

void CSurfaces::ReleaseSurfaces() {}

void CSurfaces::EraseBackground(COLORREF colour, BOOL bAlsoPaper) { (void)colour, (void)bAlsoPaper; }

HRESULT CSurfaces::GetRenderDC(HDC* out) {
    *out = nullptr;
    return E_FAIL;
}

void CSurfaces::ReleaseRenderDC(HDC dc) { (void)dc; }

void CSurfaces::SelectNewPalette(int first, int count, const LOGPALETTE* palette) {
    (void)first, (void)count, (void)palette;
}

void CSurfaces::DDError(HRESULT code, int line) { (void)code, (void)line; }

void ResetSurfaceGlobals() {
    delete pSurfaces;
    pSurfaces = nullptr;
    bShowHand = false;
}
