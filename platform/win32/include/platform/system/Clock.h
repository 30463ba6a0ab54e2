// Clock.h (Windows) - the platform clock over the system's: calendar seconds and a millisecond
// counter; and the C runtime's generator as the system relies on it, whatever the runtime's own.
#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <ctime>

namespace clk {
std::uint64_t NowMs(); // milliseconds since the system started (monotonic)
std::time_t Seconds(); // calendar time in whole seconds
void SleepUntil(std::uint64_t deadlineMs);
} // namespace clk

namespace crt {
void srand(unsigned seed);
int rand(); // 0..32767
constexpr int kRandMax = 0x7FFF;
constexpr std::uint32_t NextState(std::uint32_t state) {
    return state * 214013u + 2531011u;
}
constexpr int StateValue(std::uint32_t state) {
    return int((state >> 16) & kRandMax);
}
} // namespace crt
