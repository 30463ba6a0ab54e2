// ScrnSave.h (Windows) - the screen-saver library of Windows (MinGW-w64's scrnsave.h and
// libscrnsave.a): it reads the roles, makes the window, runs the loop and calls the program's
// ScreenSaverProc, ScreenSaverConfigureDialog and RegisterDialogClasses.
#pragma once

#include "platform/Types.h"
#include "platform/windowing/Window.h"

#include <scrnsave.h>
// The saver declares the message itself, with the same value (WM_APP).
#undef SCRM_VERIFYPW

// Provided by the program beside ScreenSaverProc. Our layer's RegisterDialogClasses takes the
// instance as an HINSTANCE where the library declares a HANDLE; platform/win32 gives the library
// its own, which hands over to the program's.
BOOL RegisterDialogClasses(HINSTANCE inst);
bool ScreenSaverSaveOnEnd();

namespace scrnsave {
// No signal ends a saver on Windows: the library's loop ends it.
inline bool EndRequested() {
    return false;
}
} // namespace scrnsave
