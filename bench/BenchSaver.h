// BenchSaver.h - the saver's surfaces and renderer in one display mode with the hand hidden, as
// the benchmarks need them: a window, the mode as the current one, InitSurfaces and CPaper.
#pragma once

#include "base/DisplayModes.h"
#include "platform/windowing/Window.h"
#include "playback/Paper.h"
#include "surfaces/Surfaces.h"

inline LRESULT BenchProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(hwnd, msg, wp, lp);
}

inline void StartBenchSaver(int width, int height, int bits) {
    WNDCLASSA wc;
    wc.lpfnWndProc = BenchProc;
    wc.lpszClassName = "BenchWindow";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "BenchWindow", "Screen Saver", WS_POPUP | WS_VISIBLE, 0, 0,
                                width, height, nullptr, nullptr, nullptr, nullptr);
    GetDisplayModeList()->AddMode(width, height, bits, false);
    pCurrentMode = GetDisplayModeList()->GetMode(GetDisplayModeList()->GetCount() - 1);
    bShowHand = false;
    pSurfaces = new CSurfaces();
    pPaper = new CPaper();
    LOGPALETTE palette;
    palette.palNumEntries = 256;
    pSurfaces->InitSurfaces(hwnd, &palette, 0, 0, width, height);
}
