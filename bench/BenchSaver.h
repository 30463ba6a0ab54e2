// BenchSaver.h - the saver's surfaces and renderer in one display mode with the hand hidden, as
// the benchmarks need them: the renderer's start of a run (host::StartRendererRig) with the
// surfaces taken (InitSurfaces).
#pragma once

#include "host/Run.h"
#include "playback/Paper.h"
#include "surfaces/Surfaces.h"

inline void StartBenchSaver(int width, int height, int bits) {
    bShowHand = false;
    HWND hwnd = host::StartRendererRig(host::RunMode{width, height, bits});
    LOGPALETTE palette;
    palette.palNumEntries = 256;
    pSurfaces->InitSurfaces(hwnd, &palette, 0, 0, width, height);
}
