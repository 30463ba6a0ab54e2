// SaverWindow.h - the full-screen saver's window on the headless backend, made as the framework
// makes it, and the framework's message loop run for a while, for tests that drive the real
// window procedure with scheduled input on the virtual clock.
#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <functional>

namespace test {

// A host::Run that keeps the globals as the test set them: switches to the virtual clock and
// makes the topmost "Screen Saver" window over the screen, with the saver's procedure;
// WM_CREATE reads the settings as they stand, and the tick timer drives the run.
HWND OpenSaverWindow();

// Dispatches messages until `done` holds, the loop ends (then `quit` is set), or the clock passes
// `untilMs`. Answers whether `done` held.
bool RunMessagesUntil(bool& quit, const std::function<bool()>& done, std::uint64_t untilMs);

} // namespace test
