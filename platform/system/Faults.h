// Faults.h - fault injection, so that tests can walk every failure path.
//
// The platform asks Check(op) at the start of each operation; a non-zero answer is what the
// operation then answers (or, for operations without a result code, makes it fail). Nothing is
// injected unless a test asks for it.
#pragma once

#include "platform/Types.h"

#include <cstddef>

namespace faults {

enum class Op {
    DirectDrawCreate,
    SetCooperativeLevel,
    SetDisplayMode,
    CreateSurface,
    CreatePalette, // DirectDraw palettes
    SetPalette,
    SurfaceGetDC, // a surface's GetDC
    BltFast,
    Flip,
    Lock,
    Restore,
    SetColorKey,
    GdiCreatePalette,
    CreateCompatibleDC,
    CreateCompatibleBitmap,
    GetPixel,
    Alloc, // mem::Alloc, mem::AllocUnfilled and GlobalAlloc
    FileOpenRead,
    FileOpenWrite,
    FileWrite,
    FileRename,
    Count
};

// The calls of op after the first `after` answer `result`, `times` times (-1: for ever).
void Inject(Op op, HRESULT result, int times = 1, int after = 0);

namespace detail {
extern int g_calls[std::size_t(Op::Count)];
extern bool g_any; // a rule was injected since the last Reset
HRESULT Injected(Op op);
} // namespace detail

// 0 to go on, else the injected answer. Counts the call. Inline: a brush stamp's paper reads
// ask it for every pixel, and nothing is injected outside tests.
inline HRESULT Check(Op op) {
    ++detail::g_calls[std::size_t(op)];
    return detail::g_any ? detail::Injected(op) : 0;
}
int Calls(Op op);
void Reset();

} // namespace faults
