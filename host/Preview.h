// Preview.h - the preview role's slide show: four 150 x 112 tiles of preview.bmp, one every
// 3 seconds, painted into the small child window of the display settings.
#pragma once

#include "platform/Types.h"
#include "platform/system/Memory.h"

#include <cstddef>
#include <cstdio>

constexpr int kPreviewTileWidth = 150;
constexpr int kPreviewTileHeight = 112;
constexpr int kPreviewTileCount = 4;
constexpr UINT kPreviewInterval = 3000;

// The packed bitmap of preview.bmp (the file without its 14-byte header, in a block as long as
// the file; of a 16- or 32-bit file, its 24-bit copy), locked for the whole run; the palette only
// on a device of 8 or fewer bits.
extern HGLOBAL hPreviewDib;
extern BYTE* pPreviewDib;
extern HPALETTE hPreviewPalette;
extern int iPreviewTile;

// Reads DataPath + "/preview.bmp"; a failure, also a bitmap that cannot be painted, shows its
// message box and leaves nothing loaded.
void LoadPreview(HWND hwnd);
// The packed bitmap of an open bitmap file, or null: fewer than 14 bytes, no "BM", no memory, a
// short read.
HGLOBAL LoadPackedDib(std::FILE* file);
HPALETTE CreateDibPalette(HGLOBAL dib);
// The colour count of the packed bitmap of `size` bytes at dib; 0 when its header does not fit.
WORD DibColorCount(const BYTE* dib, std::size_t size);

// The window procedure's preview handlers.
void PaintPreview(HWND hwnd);
void ErasePreviewBackground(HWND hwnd, HDC dc);
void StepPreview(HWND hwnd);
void ReleasePreview(HWND hwnd);
// CleanUp's last palette step.
void DeletePreviewPalette();

void ResetPreviewGlobals();
