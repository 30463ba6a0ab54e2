// BitmapSurface.h - bitmaps into off-screen surfaces, and colour keys in a surface's own format.
#pragma once

#include "platform/Types.h"
#include "platform/graphics/DDraw.h"

LPDIRECTDRAWSURFACE LoadBitmapSurface(LPDIRECTDRAW dd, LPCSTR name, int width, int height,
                                      RECT* outRect);
HRESULT CopyBitmapToSurface(LPDIRECTDRAWSURFACE surface, HBITMAP bitmap, int x, int y, int width,
                            int height);
DWORD MatchSurfaceColor(LPDIRECTDRAWSURFACE surface, COLORREF colour);
HRESULT SetSurfaceColorKey(LPDIRECTDRAWSURFACE surface, COLORREF colour);
