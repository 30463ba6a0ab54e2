// DrawingState.h - the saved state of an interrupted drawing, state.dat.
#pragma once

#include "platform/Types.h"

#include <cstdio>
#include <string>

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
// bSavePending (playback/Commands.h). A save that fails (no room, no canvas, a render-file path
// that does not fit szRenderFile) keeps the previous file, says so on standard error and leaves
// the playback state as it was.
void SaveDrawingState();
// True when the last SaveDrawingState had a drawing in progress to save and could not save it:
// an end that follows has lost the drawing's progress and should not report success.
bool LastSaveFailed();
// True with `state` filled and its pixels allocated (free them with FreeDrawingStatePixels);
// a canvas that is not the current display mode's width x height is not read, and pPixels is
// then null. False, `state` untouched, when there is no file, or a file whose header is cut
// short or whose path has no terminator.
bool GetDrawingState(DrawingState* state);
void ClearDrawingState();
// At the end of a drawing: deletes the state file unless it holds another drawing (one
// interrupted earlier in the run, which the next run resumes).
void ClearDrawingStateOf(const std::string& drawing);
void CompressColors(std::FILE* file, DrawingState* state);
// Pixels the stream does not reach are made white.
void UnCompressColors(std::FILE* file, DrawingState* state);
void FreeDrawingStatePixels(DrawingState* state);

void ResetStateGlobals();
