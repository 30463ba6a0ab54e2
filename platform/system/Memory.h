// Memory.h - allocations that tests can make fail, and the global memory blocks of Windows.
#pragma once

#include "platform/Types.h"

#include <cstddef>

namespace mem {
// Zero-filled; null when the size is 0, too large, or a failure is injected.
void* Alloc(std::size_t size);
// The same, left as it comes, for a caller that writes every byte: zeroing a screenful first
// would cost about what filling it does.
void* AllocUnfilled(std::size_t size);
void Free(void* p);
} // namespace mem

struct HGLOBAL__;
using HGLOBAL = HGLOBAL__*;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, std::size_t size);
void* GlobalLock(HGLOBAL h);
BOOL GlobalUnlock(HGLOBAL h);
HGLOBAL GlobalFree(HGLOBAL h); // null on success
std::size_t GlobalSize(HGLOBAL h);
