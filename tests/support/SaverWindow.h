// SaverWindow.h - the full-screen saver's window on the headless backend, made as the framework
// makes it, and the framework's message loop run for a while, for tests that drive the real
// window procedure with scheduled input on the virtual clock.
#pragma once

#include "platform/Types.h"
#include "tests/support/DataFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace backend {
class Headless;
}

namespace test {

// A host::Run that keeps the globals as the test set them: switches to the virtual clock and
// makes the topmost "Screen Saver" window over the screen, with the saver's procedure;
// WM_CREATE reads the settings as they stand, and the tick timer drives the run.
HWND OpenSaverWindow();

// Dispatches messages until `done` holds, the loop ends (then `quit` is set), or the clock passes
// `untilMs`. Answers whether `done` held.
bool RunMessagesUntil(bool& quit, const std::function<bool()>& done, std::uint64_t untilMs);

// Tests of the saver's own window on the headless backend and the virtual clock, run by the
// framework's message loop with input scripted at clock times: every global reset before and
// after each test, a fresh data folder, and the window made at Open.
struct SaverWindowTest : ::testing::Test {
    std::unique_ptr<DataFolder> data;
    HWND hwnd = nullptr;
    bool quit = false;

    void SetUp() override;
    void TearDown() override;

    backend::Headless& Screen();
    std::uint64_t Now() const;
    // The window, made as the framework makes it (OpenSaverWindow).
    void Open();
    // Runs the message loop until `done` holds, the loop ends, or the clock passes `untilMs`.
    // Answers whether `done` held.
    bool RunUntil(const std::function<bool()>& done, std::uint64_t untilMs);
    // Runs until the saver ends; answers whether it did before `untilMs`.
    bool RunToEnd(std::uint64_t untilMs);
};

} // namespace test
