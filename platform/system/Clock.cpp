#include "platform/system/Clock.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace clk {
namespace {

bool g_virtual = false;
std::time_t g_startSeconds = 0;
std::uint64_t g_virtualMs = 0;
std::uint64_t g_virtualStartMs = 0;
volatile std::sig_atomic_t g_hurry = 0;
Waiter g_waiter = nullptr;

std::uint64_t RealMs() {
    using namespace std::chrono;
    return std::uint64_t(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

void UseVirtual(std::time_t startSeconds, std::uint64_t startMs) {
    g_virtual = true;
    g_startSeconds = startSeconds;
    g_virtualMs = startMs;
    g_virtualStartMs = startMs;
}

void UseReal() {
    g_virtual = false;
}
bool IsVirtual() {
    return g_virtual;
}

std::uint64_t NowMs() {
    return g_virtual ? g_virtualMs : RealMs();
}

std::time_t Seconds() {
    if (!g_virtual) return std::time(nullptr);
    return g_startSeconds + std::time_t((g_virtualMs - g_virtualStartMs) / 1000);
}

void SleepUntil(std::uint64_t deadlineMs) {
    if (g_virtual) {
        if (deadlineMs > g_virtualMs) g_virtualMs = deadlineMs;
        return;
    }
    if (g_hurry) return;
    if (g_waiter) {
        g_waiter(deadlineMs);
        return;
    }
    std::uint64_t now = RealMs();
    if (deadlineMs > now) std::this_thread::sleep_for(std::chrono::milliseconds(deadlineMs - now));
}

void SetWaiter(Waiter waiter) {
    g_waiter = waiter;
}

void Advance(std::uint64_t ms) {
    if (g_virtual) g_virtualMs += ms;
}

void Hurry(bool on) {
    g_hurry = on ? 1 : 0;
}

bool Hurried() {
    return g_hurry != 0;
}

} // namespace clk

DWORD GetTickCount() {
    return DWORD(clk::NowMs());
}

namespace crt {
namespace {
std::uint32_t g_state = 1;
}
void srand(unsigned seed) {
    g_state = seed;
}
int rand() {
    g_state = NextState(g_state);
    return StateValue(g_state);
}
} // namespace crt
