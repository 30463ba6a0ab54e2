#include "tests/support/SaverWindow.h"

#include "host/ResetAll.h"
#include "host/Run.h"
#include "platform/backends/headless/Headless.h"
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
        // Tested before fetching, so a condition that already holds consumes no message.
        if (done()) return true;
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        // GetMessageA returns 0 for WM_QUIT and a negative value on error; only the former sets
        // quit.
        if (got == 0) {
            quit = true;
            break;
        }
        if (got < 0) break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // The last message dispatched may have met the condition just as the time ran out or the loop
    // ended.
    return done();
}

void SaverWindowTest::SetUp() {
    ResetAllGlobals();
    hwnd = nullptr;
    quit = false;
    data = std::make_unique<DataFolder>();
}

void SaverWindowTest::TearDown() {
    ResetAllGlobals();
    data.reset();
}

backend::Headless& SaverWindowTest::Screen() {
    return backend::DefaultHeadless();
}

std::uint64_t SaverWindowTest::Now() const {
    return clk::NowMs();
}

void SaverWindowTest::Open() {
    hwnd = OpenSaverWindow();
    ASSERT_NE(hwnd, nullptr);
}

bool SaverWindowTest::RunUntil(const std::function<bool()>& done, std::uint64_t untilMs) {
    return RunMessagesUntil(quit, done, untilMs);
}

bool SaverWindowTest::RunToEnd(std::uint64_t untilMs) {
    RunUntil([this] { return quit; }, untilMs);
    return quit;
}

} // namespace test
