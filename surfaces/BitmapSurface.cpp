// BitmapSurface.cpp - bitmaps into off-screen surfaces, and colour keys in a surface's format.
#include "surfaces/BitmapSurface.h"

LPDIRECTDRAWSURFACE LoadBitmapSurface(LPDIRECTDRAW dd, LPCSTR name, int width, int height,
                                      RECT* outRect) {
    (void)dd, (void)name, (void)width, (void)height, (void)outRect;
    return nullptr;
}

HRESULT CopyBitmapToSurface(LPDIRECTDRAWSURFACE surface, HBITMAP bitmap, int x, int y, int width,
                            int height) {
    (void)surface, (void)bitmap, (void)x, (void)y, (void)width, (void)height;
    return E_FAIL;
}

DWORD MatchSurfaceColor(LPDIRECTDRAWSURFACE surface, COLORREF colour) {
    (void)surface, (void)colour;
    return 0xFFFFFFFFu;
}

HRESULT SetSurfaceColorKey(LPDIRECTDRAWSURFACE surface, COLORREF colour) {
    (void)surface, (void)colour;
    return E_FAIL;
}
