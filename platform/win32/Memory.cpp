// Memory.cpp (Windows) - the system's own allocations over the C runtime.
#include "platform/system/Memory.h"

#include <cstdlib>

namespace mem {

void* Alloc(std::size_t size) {
    return size ? std::calloc(1, size) : nullptr;
}

void* AllocUnfilled(std::size_t size) {
    return size ? std::malloc(size) : nullptr;
}

void Free(void* p) {
    std::free(p);
}

} // namespace mem
