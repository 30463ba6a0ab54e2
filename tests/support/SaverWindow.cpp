#include "tests/support/SaverWindow.h"

#include "host/Run.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"

#include <memory>

namespace test {

HWND OpenSaverWindow() {
    // The window outlives the run object: the test ends it through the saver's own close.
    static std::unique_ptr<host::Run> run;
    run.reset();
    host::RunOptions options;
    options.reset = false;
    options.ticks = host::RunTicks::Timer;
    run = std::make_unique<host::Run>(options);
    return run->Window();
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
