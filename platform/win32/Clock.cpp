// Clock.cpp (Windows) - the platform clock over the system's, and the C runtime's generator as
// the system relies on it (the runtime's own rand is not the same everywhere).
#include "platform/system/Clock.h"

namespace {
std::uint32_t g_randState = 1;
} // namespace

namespace clk {

std::uint64_t NowMs() {
    return GetTickCount64();
}

std::time_t Seconds() {
    return std::time(nullptr);
}

void SleepUntil(std::uint64_t deadlineMs) {
    const std::uint64_t now = NowMs();
    if (deadlineMs > now) Sleep(DWORD(deadlineMs - now));
}

} // namespace clk

namespace crt {

void srand(unsigned seed) {
    g_randState = seed;
}

int rand() {
    g_randState = NextState(g_randState);
    return StateValue(g_randState);
}

} // namespace crt
