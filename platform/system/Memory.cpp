#include "platform/system/Memory.h"

#include "platform/system/Faults.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace mem {

// Larger requests are refused outright: no buffer of the system needs more.
constexpr std::size_t kMaxAlloc = std::size_t(1) << 31;

void* Alloc(std::size_t size) {
    if (size == 0 || size > kMaxAlloc) return nullptr;
    if (faults::Check(faults::Op::Alloc)) return nullptr;
    return std::calloc(1, size);
}

void* AllocUnfilled(std::size_t size) {
    if (size == 0 || size > kMaxAlloc) return nullptr;
    if (faults::Check(faults::Op::Alloc)) return nullptr;
    return std::malloc(size);
}

void Free(void* p) {
    std::free(p);
}

} // namespace mem

struct HGLOBAL__ {
    void* data;
    std::size_t size;
    int locks;
};

HGLOBAL GlobalAlloc(UINT flags, std::size_t size) {
    (void)flags; // always zero-filled
    void* data = mem::Alloc(size);
    if (!data) return nullptr;
    auto* h = new (std::nothrow) HGLOBAL__{data, size, 0};
    if (!h) mem::Free(data);
    return h;
}

void* GlobalLock(HGLOBAL h) {
    if (!h) return nullptr;
    ++h->locks;
    return h->data;
}

BOOL GlobalUnlock(HGLOBAL h) {
    if (!h || h->locks == 0) return FALSE;
    return --h->locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL h) {
    if (!h) return nullptr;
    mem::Free(h->data);
    delete h;
    return nullptr;
}

std::size_t GlobalSize(HGLOBAL h) {
    return h ? h->size : 0;
}
