// SaverProc.h - the screen-saver window procedure, start-up and teardown.
#pragma once

#include "base/SaverFlags.h"
#include "platform/Types.h"
#include "platform/scrnsave/ScrnSave.h"

#include <ctime>

constexpr UINT WM_MYCLOSE = 1224;
constexpr UINT SCRM_VERIFYPW = 0x8000;
constexpr std::uintptr_t kTickTimer = 49;
constexpr std::uintptr_t kPreviewTimer = 50;
// The N key, with or without Shift: the next drawing instead of a close.
constexpr WPARAM kNextDrawingKey = 0x4E;
// WM_SYSCOMMAND's low four bits are the system's own.
constexpr WPARAM kSysCommandMask = 0xFFF0;
// The version and entry count before a LOGPALETTE's entries.
constexpr int kLogPaletteHeaderSize = 4;

extern bool bCloseAllowed;
extern bool bRefuseClose;
extern bool bInDialog;
// No position seen yet: the first movement is only noted.
constexpr POINT kNoMousePosition{-1, -1};
extern POINT ptFirstMouse;
extern HCURSOR hPrevCursor;

LRESULT ScreenSaverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void InitDisplayModes();
// The renderer's part of the start: the paper, the display modes with the surface manager, and
// the mode of the run as the current one.
void StartRenderer();
void CleanUp();
void InitRunState();

void ResetHostGlobals();
