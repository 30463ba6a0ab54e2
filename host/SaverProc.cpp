// SaverProc.cpp - the saver window's procedure, its start-up and its teardown.
#include "host/SaverProc.h"

#include "base/DebugLog.h"
#include "base/DisplayModes.h"
#include "base/Settings.h"
#include "host/Password.h"
#include "host/Preview.h"
#include "host/Run.h"
#include "library/FileList.h"
#include "platform/graphics/Pixels.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"
#include "playback/Driver.h"
#include "playback/Paper.h"
#include "state/DrawingState.h"
#include "surfaces/Surfaces.h"

#include <algorithm>
#include <string>

namespace {

// The initial values, of the definitions and of ResetHostGlobals alike.
constexpr bool kInitialCloseAllowed = false;
constexpr bool kInitialRefuseClose = false;
constexpr bool kInitialInDialog = false;
constexpr HCURSOR kInitialPrevCursor = nullptr;

} // namespace

bool bCloseAllowed = kInitialCloseAllowed;
bool bRefuseClose = kInitialRefuseClose;
bool bInDialog = kInitialInDialog;
POINT ptFirstMouse = kNoMousePosition;
HCURSOR hPrevCursor = kInitialPrevCursor;

void ResetHostGlobals() {
    bCloseAllowed = kInitialCloseAllowed;
    bRefuseClose = kInitialRefuseClose;
    ResetSaverFlags();
    bInDialog = kInitialInDialog;
    ptFirstMouse = kNoMousePosition;
    hPrevCursor = kInitialPrevCursor;
    ResetPreviewGlobals();
    host::ResetRunGlobals();
}

namespace {

// The interval as HandSpeed 0 to 100 gives it: a HandSpeed above 100 leaves no positive
// interval, and one below 0 (or a number that wrapped when it was written) would leave the saver
// deaf to input for minutes between two ticks.
UINT TickElapse() {
    return UINT(std::clamp(iTickInterval, 1, 101));
}

void StartTickTimer(HWND hwnd) {
    SetTimer(hwnd, kTickTimer, TickElapse(), nullptr);
}

void AbortSurfaces(bool abort) {
    if (pSurfaces) pSurfaces->bAbort = abort;
}

void OnCreate(HWND hwnd) {
    ReadDebugSetting(settings::Debug.saverBuffer);
    delete pFileList;
    pFileList = new CFileList();
    DebugPrint("WM_CREATE\n");
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    tStart = clk::Seconds();
    if (fChildPreview) {
        LoadPreview(hwnd);
        SetTimer(hwnd, kPreviewTimer, kPreviewInterval, nullptr);
        return;
    }
    // The framework has chosen the full-screen role already; on Linux it also comes from
    // -window, -root and XScreenSaver's window, whose first argument is no "s".
    SetScreenSaverRunning(true);
    ptFirstMouse = kNoMousePosition;
    StartRenderer();
    InitRunState();
    StartTickTimer(hwnd);
}

void OnDestroy(HWND hwnd) {
    DebugPrint("ScreenSaverProc - WM_DESTROY\n");
    if (fChildPreview) {
        // The library made at WM_CREATE stays: a preview run never stores the drawn map.
        ReleasePreview(hwnd);
        return;
    }
    DebugPrint("Restoring Cooperative Level\n");
    if (pSurfaces && pSurfaces->pDirectDraw)
        pSurfaces->pDirectDraw->SetCooperativeLevel(hwnd, DDSCL_NORMAL | DDSCL_NOWINDOWCHANGES);
    CleanUp();
    SetScreenSaverRunning(false);
}

// Ends the ignore period once Magic seconds have passed since tStart.
void EndIgnorePeriodWhenDue() {
    if (!bCloseAllowed && clk::Seconds() - tStart > iMagic) {
        bRefuseClose = false;
        bCloseAllowed = true;
    }
}

void OnTickTimer(HWND hwnd) {
    KillTimer(hwnd, kTickTimer);
    if (bClosing) return;
    EndIgnorePeriodWhenDue();
    DrawingTick(hwnd);
    StartTickTimer(hwnd);
}

// True when the movement goes on to the framework, whose rule may then close the saver.
bool PassMouseMove(LPARAM lParam) {
    if (bIgnoreMouse || bRefuseClose) return false;
    const POINT pt{LOWORD(std::uintptr_t(lParam)), HIWORD(std::uintptr_t(lParam))};
    if (ptFirstMouse == kNoMousePosition) {
        ptFirstMouse = pt;
        return true;
    }
    return pt != ptFirstMouse;
}

// Answers true when the close request goes on to the framework (the preview's).
bool OnClose(HWND hwnd) {
    DebugPrint("WM_CLOSE...\n");
    if (bRefuseClose) {
        DebugPrint("    ignore WM_CLOSE\n");
        return false;
    }
    if (fChildPreview) return true;
    // A key in the middle of one long stroke comes before the next tick could end the period.
    EndIgnorePeriodWhenDue();
    if (!bCloseAllowed) {
        DebugPrint("    !OK to WM_CLOSE\n");
        return false;
    }
    bRefuseClose = true;
    KillTimer(hwnd, kTickTimer);
    AbortSurfaces(true);
    SaveDrawingState();
    PostMessageA(hwnd, WM_MYCLOSE, 0, 0);
    return false;
}

void OnMyClose(HWND hwnd) {
    if (!bClosing) {
        DebugPrint("WM_MYCLOSE: First MyClose\n");
        bClosing = true;
        AbortSurfaces(true);
        KillTimer(hwnd, kTickTimer);
        PostMessageA(hwnd, WM_MYCLOSE, 0, 0);
        return;
    }
    DebugPrint("WM_MYCLOSE: We're done!\n");
    if (!pSurfaces) {
        PostMessageA(hwnd, WM_DESTROY, 0, 0);
        return;
    }
    DebugPrint("About to verify password\n");
    if (bInDialog) {
        DebugPrint("What the...\n");
        return;
    }
    LeaveFullScreen(hwnd);
    // Posted, not DestroyWindow: the framework's WM_DESTROY ends the loop and the process.
    if (VerifyPassword(hwnd)) {
        PostMessageA(hwnd, WM_DESTROY, 0, 0);
        return;
    }
    bClosing = false;
    bCloseAllowed = false;
    bRefuseClose = true;
    AbortSurfaces(false);
    ReenterFullScreen(hwnd);
    // The interrupted drawing is in the state file; a new one starts, and its close saves again.
    drawState = DS_START;
    bStateSaved = false;
    StartTickTimer(hwnd);
}

} // namespace

LRESULT ScreenSaverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        OnCreate(hwnd);
        break;
    case WM_DESTROY:
        OnDestroy(hwnd);
        break;
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
        // Losing the foreground never closes the saver.
        return 0;
    case WM_PAINT:
        if (fChildPreview) PaintPreview(hwnd);
        break;
    case WM_CLOSE:
        if (!OnClose(hwnd)) return 0;
        break;
    case WM_ERASEBKGND:
        if (fChildPreview) ErasePreviewBackground(hwnd, reinterpret_cast<HDC>(wParam));
        break;
    case WM_SETCURSOR:
        hPrevCursor = SetCursor(nullptr);
        return 0;
    case WM_KEYDOWN:
        if (wParam == kNextDrawingKey) {
            // The next tick ends the drawing on screen and starts the next one.
            drawState = DS_START;
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
        DebugPrint("WM_SYSCOMMAND\n");
        if ((wParam & kSysCommandMask) != SC_MONITORPOWER) return 0;
        DebugPrint("SC_MONITORPOWER\n");
        SaveDrawingState();
        break;
    case WM_TIMER:
        if (wParam == kTickTimer && !fChildPreview) OnTickTimer(hwnd);
        if (wParam == kPreviewTimer && fChildPreview) StepPreview(hwnd);
        break;
    case WM_MOUSEMOVE:
        if (!PassMouseMove(lParam)) return 0;
        break;
    case WM_MYCLOSE:
        if (fChildPreview) break;
        OnMyClose(hwnd);
        return 0;
    case SCRM_VERIFYPW:
        DebugPrint("SCRM_VERIFYPW\n");
        return 0;
    default:
        break;
    }
    return DefScreenSaverProc(hwnd, message, wParam, lParam);
}

bool ScreenSaverSaveOnEnd() {
    SaveDrawingState();
    return !LastSaveFailed();
}

void InitRunState() {
    bFirstTime = true;
    bDisplayTaken = false;
    bClosing = false;
    ptFirstMouse = kNoMousePosition;
    bIgnoreMouse = false;
    delete[] pLogPalette;
    pLogPalette = new BYTE[kLogPaletteSize]();
    // A 3-3-2 colour cube until the first drawing brings its own palette.
    PALETTEENTRY* entries = reinterpret_cast<PALETTEENTRY*>(pLogPalette + kLogPaletteHeaderSize);
    for (int i = 0; i < 256; ++i)
        entries[i] = px::CubeEntry(i);
}

void StartRenderer() {
    delete pPaper;
    pPaper = new CPaper();
    InitDisplayModes();
    if (const host::RunMode* asked = host::AskedMode()) {
        // Offered whatever the driver lists, as the enumeration marks its default.
        const bool isDefault = asked->width == 640 && asked->height == 480 && asked->bits == 8;
        GetDisplayModeList()->AddMode(asked->width, asked->height, asked->bits, isDefault);
        pCurrentMode = GetDisplayModeList()->GetMode(GetDisplayModeList()->GetCount() - 1);
        return;
    }
    const std::string setting = settings::ReadText(settings::DisplayMode);
    DebugPrintF("Display Mode from .ini: %s\n", setting.c_str());
    pCurrentMode = ChooseDisplayMode(GetDisplayModeList(), setting);
    DebugPrintF("Display Mode: %s\n", pCurrentMode ? pCurrentMode->strCaption.c_str() : "");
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
    DeletePreviewPalette();
    DebugPrint("Setting Cursor\n");
    if (hPrevCursor) SetCursor(hPrevCursor);
    DebugPrint("Freeing display modes\n");
    pCurrentMode = nullptr;
    FreeDisplayModeList();
}
