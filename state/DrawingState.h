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

// The state has been saved in this run; while set, SaveDrawingState does nothing.
extern bool bStateSaved;

// Saves the drawing in progress to strDataPath + "state.dat" (written beside it and renamed into
// place) and sets the playback state to DS_IDLE. Asked for inside a command, it only sets
// bSavePending (playback/Commands.h). A render-file path that does not fit szRenderFile is not
// saved.
void SaveDrawingState();
// True with `state` filled and its pixels allocated (free them with FreeDrawingStatePixels).
// False, `state` untouched, when there is no file, or a file whose header is cut short, whose
// path has no terminator, or whose canvas is not the current display mode's width x height.
bool GetDrawingState(DrawingState* state);
void ClearDrawingState();
void CompressColors(std::FILE* file, DrawingState* state);
// Pixels the stream does not reach are made white.
void UnCompressColors(std::FILE* file, DrawingState* state);
void FreeDrawingStatePixels(DrawingState* state);

void ResetStateGlobals();
