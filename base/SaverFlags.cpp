// SaverFlags.cpp - the run's flags that every layer of the saver may read.
#include "base/SaverFlags.h"

#include "platform/system/System.h"

namespace {

constexpr bool kInitialClosing = false;

} // namespace

bool IsNtFamily() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExA(&info);
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool bClosing = kInitialClosing;

void ResetSaverFlags() {
    bClosing = kInitialClosing;
}

void SetScreenSaverRunning(bool running) {
    if (IsNtFamily()) return;
    UINT scratch = 0;
    SystemParametersInfoA(SPI_SCREENSAVERRUNNING, running, &scratch, 0);
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, running, &scratch, 0);
}
