// Stage.h - a saver-like set-up for tests: every global reset, the virtual clock, a window, a
// display mode, a surface manager with its surfaces, and a renderer ready on white paper.
#pragma once

#include "base/DisplayModes.h"
#include "platform/Types.h"

#include <cstdint>
#include <vector>

class CPaper;
class CSurfaces;

struct Stage {
    // A mode of width x height x bits; with `init` the surfaces are taken (InitSurfaces) and the
    // paper laid at the centre as a new drawing would (erase, Init, SetPaperRect, ClearPaper).
    Stage(int width, int height, int bits, bool showHand = true, bool init = true);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // The paper copy's pixel at x, y (0x00BBGGRR).
    COLORREF Paper(int x, int y) const;
    // Every pixel of the paper copy, row by row.
    std::vector<COLORREF> PaperPixels() const;

    HWND hwnd = nullptr;
    CDisplayMode* mode = nullptr;
};
