// Platform.h - one call that returns the whole platform layer to its initial state: windows,
// queue and timers, faults, system services, the clock (real), the C runtime generator (seed 1)
// and the default headless backend. Tests call it between runs.
#pragma once

namespace platform {
void Reset();
}
