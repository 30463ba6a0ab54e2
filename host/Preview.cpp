// Preview.cpp - preview.bmp read into memory as a packed bitmap and shown tile by tile.
#include "host/Preview.h"

HGLOBAL hPreviewDib = nullptr;
BYTE* pPreviewDib = nullptr;
HPALETTE hPreviewPalette = nullptr;
int iPreviewTile = 0;

void LoadPreview(HWND hwnd) { (void)hwnd; }

HGLOBAL LoadPackedDib(std::FILE* file) {
    (void)file;
    return nullptr;
}

HPALETTE CreateDibPalette(HGLOBAL dib) {
    (void)dib;
    return nullptr;
}

WORD DibColorCount(const BYTE* dib, std::size_t size) {
    (void)dib, (void)size;
    return 0;
}

void PaintPreview(HWND hwnd) { (void)hwnd; }

void ErasePreviewBackground(HWND hwnd, HDC dc) { (void)hwnd, (void)dc; }

void StepPreview(HWND hwnd) { (void)hwnd; }

void ReleasePreview(HWND hwnd) { (void)hwnd; }

void DeletePreviewPalette() {}

void ResetPreviewGlobals() {
    hPreviewDib = nullptr;
    pPreviewDib = nullptr;
    hPreviewPalette = nullptr;
    iPreviewTile = 0;
}
