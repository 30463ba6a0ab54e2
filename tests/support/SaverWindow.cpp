#include "tests/support/SaverWindow.h"

#include "host/SaverProc.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"

namespace test {

HWND OpenSaverWindow() {
    clk::UseVirtual();
    fChildPreview = FALSE;
    WNDCLASSA wc;
    wc.lpfnWndProc = ScreenSaverProc;
    wc.lpszClassName = "WindowsScreenSaverClass";
    RegisterClassA(&wc);
    backend::Headless& screen = backend::DefaultHeadless();
    return CreateWindowExA(WS_EX_TOPMOST, "WindowsScreenSaverClass", "Screen Saver",
                           WS_POPUP | WS_VISIBLE, 0, 0, screen.ScreenWidth(), screen.ScreenHeight(),
                           nullptr, nullptr, nullptr, nullptr);
}

bool RunMessagesUntil(bool& quit, const std::function<bool()>& done, std::uint64_t untilMs) {
    MSG msg;
    while (!quit && clk::NowMs() < untilMs) {
        if (done()) return true;
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            quit = true;
            break;
        }
        if (got < 0) break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return done();
}

} // namespace test
