// Window.cpp (Windows) - the wait of our layer, over the thread's message queue.
#include "platform/windowing/Window.h"

#include "platform/system/Clock.h"

namespace win {

void WaitForInput(std::uint64_t deadlineMs) {
    const std::uint64_t now = clk::NowMs();
    if (deadlineMs <= now) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(deadlineMs - now), QS_ALLINPUT);
}

} // namespace win
