// PaperBits.cpp - capture and restore of the canvas through the paper DC.
#include "state/DrawingState.h"
#include "surfaces/Surfaces.h"

bool CSurfaces::GetPaperBits(DrawingState* state) {
    (void)state;
    return false;
}

void CSurfaces::SetPaperBits(DrawingState* state, bool wait) { (void)state, (void)wait; }
