// Memory.h (Windows) - allocations of the system's own; the global memory blocks are Windows'.
#pragma once

#include "platform/Types.h"

#include <cstddef>

namespace mem {
void* Alloc(std::size_t size);         // zero-filled; null when the size is 0 or too large
void* AllocUnfilled(std::size_t size); // the same, left as it comes
void Free(void* p);
} // namespace mem
