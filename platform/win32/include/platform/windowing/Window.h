// Window.h (Windows) - the real windows, message queue, timers, cursors and message boxes, and
// the one wait of our layer beside them.
#pragma once

#include "platform/Types.h"

#include <cstdint>

namespace win {
// Waits for input (any message in the queue) until the deadline on the platform clock, without
// taking a message.
void WaitForInput(std::uint64_t deadlineMs);
} // namespace win
