// Stage.h - a rig of the renderer for tests: every global reset, the virtual clock, and the
// renderer's start of a run in one display mode (host::StartRendererRig: a window, the mode, the
// surface manager and the paper), with the surfaces taken and the paper ready when asked.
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
    // A view of the run in progress (host::Run) through its window and current mode; it resets
    // nothing, at its start or its end.
    explicit Stage(HWND runWindow);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // The paper copy's pixel at x, y (0x00BBGGRR).
    COLORREF Paper(int x, int y) const;
    // Every pixel of the paper copy, row by row.
    std::vector<COLORREF> PaperPixels() const;

    HWND hwnd = nullptr;
    CDisplayMode* mode = nullptr;

  private:
    bool owner_ = true;
};
