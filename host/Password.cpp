// Password.cpp - giving the display back around the password dialog, and asking whether the
// user may leave. On the NT family the desktop's own locker guards the session, so the end is
// always allowed; the 9x path asks a password component loaded by name.
#include "host/Password.h"

#include "base/DebugLog.h"
#include "base/DisplayModes.h"
#include "base/SaverFlags.h"
#include "host/SaverProc.h"
#include "platform/system/System.h"
#include "platform/windowing/Window.h"
#include "surfaces/Surfaces.h"

namespace {

// Restore gives a lost surface its memory back, not its picture. Surfaces that were not created
// are null and skipped.
void RestoreSurfaces(CSurfaces* s) {
    for (LPDIRECTDRAWSURFACE surface :
         {s->pFront, s->pCanvas, s->pSavingBanner, s->pRestoringBanner})
        if (surface) surface->Restore();
}

} // namespace

bool VerifyPassword(HWND hwnd) {
    DebugPrint("Verifying password\n");
    if (IsNtFamily()) return true;
    HMODULE lib = LoadLibraryA("PASSWORD.CPL");
    if (!lib) {
        DebugPrint("Unable to load PASSWORD.CPL. Aborting\n");
        return true;
    }
    FARPROC proc = GetProcAddress(lib, "VerifyScreenSavePwd");
    if (!proc) {
        DebugPrint("Unable to get VerifyPwProc address. Aborting\n");
        FreeLibrary(lib);
        return true;
    }
    DebugPrint("About to call VerifyPwProc\n");
    const BOOL allowed = reinterpret_cast<BOOL (*)(HWND)>(reinterpret_cast<void (*)()>(proc))(hwnd);
    FreeLibrary(lib);
    return allowed != 0;
}

void StartDialog(HWND hwnd) {
    DebugPrint("StartDialog\n");
    // Set before the message: SendMessageA returns only once the window procedure has run, so the
    // handler already sees the new value.
    bInDialog = true;
    SendMessageA(hwnd, WM_SETCURSOR, 0, 0);
}

void EndDialog(HWND hwnd) {
    DebugPrint("EndDialog\n");
    bInDialog = false;
    SendMessageA(hwnd, WM_SETCURSOR, 0, 0);
}

void LeaveFullScreen(HWND hwnd) {
    CSurfaces* s = pSurfaces;
    if (s) s->EraseBackground(0x005A5A5A, FALSE);
    if (s && s->pDirectDraw) {
        // The desktop mode comes back before the exclusive level is given up. Without a known
        // desktop mode, only the level changes.
        if (CDisplayMode* desktop = GetDisplayModeList()->GetDesktopMode())
            s->pDirectDraw->SetDisplayMode(desktop->iWidth, desktop->iHeight, desktop->iBitDepth);
        s->pDirectDraw->SetCooperativeLevel(hwnd, DDSCL_NORMAL | DDSCL_NOWINDOWCHANGES);
    }
    SetScreenSaverRunning(true);
    StartDialog(hwnd);
}

void ReenterFullScreen(HWND hwnd) {
    CSurfaces* s = pSurfaces;
    if (s && s->pDirectDraw) {
        s->pDirectDraw->SetCooperativeLevel(hwnd, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
        RestoreSurfaces(s);
        if (pCurrentMode)
            s->pDirectDraw->SetDisplayMode(pCurrentMode->iWidth, pCurrentMode->iHeight,
                                           pCurrentMode->iBitDepth);
        // Changing the display mode can lose the surfaces again, so the restore before it is not
        // enough.
        RestoreSurfaces(s);
    }
    SetScreenSaverRunning(true);
    EndDialog(hwnd);
}
