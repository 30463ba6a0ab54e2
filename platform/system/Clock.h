// Clock.h - all time goes through here: calendar seconds and a millisecond counter.
//
// The real clock reads the system. The virtual clock starts at a fixed moment and moves only when
// the program would wait: a wait jumps ahead to its deadline at once, so tests and the render tool
// run the real saver at full speed and deterministically.
#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <ctime>

namespace clk {

// Switches to the virtual clock, starting at the given calendar second and millisecond count.
void UseVirtual(std::time_t startSeconds = 1'000'000'000, std::uint64_t startMs = 0);
void UseReal();
bool IsVirtual();

// Milliseconds since an arbitrary start (monotonic).
std::uint64_t NowMs();
// Calendar time in whole seconds. On the virtual clock: start seconds + elapsed ms / 1000.
std::time_t Seconds();
// Waits until NowMs() >= deadline (at once on the virtual clock). Answers without waiting
// when the deadline has passed.
void SleepUntil(std::uint64_t deadlineMs);
// A wait that serves something meanwhile (a display backend's input), until the deadline: it
// returns at or after it, or sooner once hurried. SleepUntil on the real clock hands its waits
// to the one set; null (the start): a plain sleep.
using Waiter = void (*)(std::uint64_t deadlineMs);
void SetWaiter(Waiter waiter);
// Moves the virtual clock ahead (tests); ignored on the real clock.
void Advance(std::uint64_t ms);
// While hurried, SleepUntil on the real clock answers at once: an orderly end is under way, and a
// stroke in progress runs to its end in moments instead of at the pace of the display, so that
// it can be saved. Safe in a signal handler.
void Hurry(bool on = true);
bool Hurried();

} // namespace clk

DWORD GetTickCount();

// The C runtime's generator, as the system relies on it:
// state = state * 214013 + 2531011 (mod 2^32), value = bits 16 to 30 of the state.
namespace crt {
void srand(unsigned seed);
int rand(); // 0..32767
constexpr int kRandMax = 0x7FFF;
// One step: the state after `state`, and the value a state gives.
constexpr std::uint32_t NextState(std::uint32_t state) {
    return state * 214013u + 2531011u;
}
constexpr int StateValue(std::uint32_t state) {
    return int((state >> 16) & kRandMax);
}
} // namespace crt
