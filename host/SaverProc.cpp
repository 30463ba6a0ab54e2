// SaverProc.cpp - the saver window's procedure, its start-up and its teardown.
#include "host/SaverProc.h"

#include "config/DisplayModes.h"
#include "host/DebugLog.h"
#include "host/Preview.h"
#include "library/FileList.h"
#include "platform/Window.h"
#include "playback/Driver.h"
#include "playback/Paper.h"
#include "surfaces/Surfaces.h"

#include <cstring>

bool bCloseAllowed = false;
bool bRefuseClose = false;
bool bClosing = false;
bool bInDialog = false;
POINT ptFirstMouse{-1, -1};
HCURSOR hPrevCursor = nullptr;

void ResetHostGlobals() {
    bCloseAllowed = false;
    bRefuseClose = false;
    bClosing = false;
    bInDialog = false;
    ptFirstMouse = POINT{-1, -1};
    hPrevCursor = nullptr;
    ResetPreviewGlobals();
}

LRESULT ScreenSaverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void InitRunState() {
    bFirstTime = true;
    bClosing = false;
    ptFirstMouse = POINT{-1, -1};
    bIgnoreMouse = false;
    delete[] pLogPalette;
    pLogPalette = new BYTE[kLogPaletteSize]();
    // A 3-3-2 colour cube until the first drawing brings its own palette.
    PALETTEENTRY* entries = reinterpret_cast<PALETTEENTRY*>(pLogPalette + 4);
    for (int i = 0; i < 256; ++i) {
        entries[i].peRed = BYTE(((i >> 5) & 7) * 255 / 7);
        entries[i].peGreen = BYTE(((i >> 2) & 7) * 255 / 7);
        entries[i].peBlue = BYTE((i & 3) * 85);
        entries[i].peFlags = 0;
    }
}

void InitDisplayModes() {
    DebugPrint("InitDisplayModes\n");
    GetDisplayModeList();
    delete pSurfaces;
    pSurfaces = new CSurfaces();
    EnumerateDisplayModes();
}

void CleanUp() {
    DebugPrint("CleanUp\n");
    DebugPrint("Deleting filelist\n");
    delete pFileList;
    pFileList = nullptr;
    DebugPrint("Deleting Paper\n");
    delete pPaper;
    pPaper = nullptr;
    DebugPrint("Deleting Surfaces\n");
    delete pSurfaces;
    pSurfaces = nullptr;
    DebugPrint("Palette\n");
    delete[] pLogPalette;
    pLogPalette = nullptr;
    DebugPrint("Setting Cursor\n");
    if (hPrevCursor) SetCursor(hPrevCursor);
    DebugPrint("Freeing display modes\n");
    pCurrentMode = nullptr;
    FreeDisplayModeList();
}
