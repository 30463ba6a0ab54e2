// DrawingState.cpp - state.dat: saving, reading and deleting the state of an interrupted drawing.
#include "state/DrawingState.h"

bool bStateSaved = false;

void SaveDrawingState() {}

bool GetDrawingState(DrawingState* state) {
    (void)state;
    return false;
}

void ClearDrawingState() {}

void CompressColors(std::FILE* file, DrawingState* state) { (void)file, (void)state; }

void UnCompressColors(std::FILE* file, DrawingState* state) { (void)file, (void)state; }

void FreeDrawingStatePixels(DrawingState* state) { (void)state; }

void ResetStateGlobals() { bStateSaved = false; }
