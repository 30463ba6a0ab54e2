// DrawingState.h - the saved state of an interrupted drawing, state.dat.
#pragma once

#include "platform/Types.h"

#include <cstdio>

constexpr int kStateHeaderSize = 300;
constexpr int kStatePathSize = 260;

struct DrawingState {
    char szRenderFile[kStatePathSize] = {};
    LONG iReadPos = 0;
    LONG iPenX = 0;
    LONG iPenY = 0;
    LONG iBrushType = 0;
    LONG iPenSize = 0;
    COLORREF crColor0 = 0;
    COLORREF crColor1 = 0;
    COLORREF crColor2 = 0;
    DWORD iNumPixels = 0;
    DWORD* pPixels = nullptr; // canvas pixels, 0x00BBGGRR; owned by whoever filled it
};

extern bool bStateSaved;

void SaveDrawingState();
bool GetDrawingState(DrawingState* state);
void ClearDrawingState();
void CompressColors(std::FILE* file, DrawingState* state);
void UnCompressColors(std::FILE* file, DrawingState* state);
void FreeDrawingStatePixels(DrawingState* state);

void ResetStateGlobals();
