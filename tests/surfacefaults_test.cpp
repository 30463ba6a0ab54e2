// The surface manager taken again and again after failures, as the driver retries a first drawing
// at every tick: each attempt gives back what the one before made, so memory, GDI objects and the
// display stay as one attempt leaves them, and a later success works as a first one would.
#include "surfaces/Surfaces.h"

#include "platform/backends/headless/Headless.h"
#include "platform/graphics/Gdi.h"
#include "platform/system/Faults.h"
#include "tests/support/Stage.h"
#include "tests/support/SurfaceRig.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace {
std::size_t g_liveAllocations = 0;
} // namespace

// Every allocation of this program is counted while it lives. Not inlined, so that the compiler
// does not pair the malloc inside with a free elsewhere.
[[gnu::noinline]] void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    ++g_liveAllocations;
    return p;
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    void* p = std::malloc(size ? size : 1);
    if (p) ++g_liveAllocations;
    return p;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    if (p) --g_liveAllocations;
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    ::operator delete(p);
}

namespace {

using faults::Op;

constexpr int kAttempts = 150;

// Bytes the C runtime's heap holds, large blocks included.
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct Resources {
    std::size_t allocations, heap, gdiObjects;
    static Resources Now() { return {g_liveAllocations, HeapInUse(), gdi::LiveObjects()}; }
};

class SurfaceRetryTest : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Depths, SurfaceRetryTest, ::testing::Values(8, 16, 32), test::DepthName);

// Each step past DirectDrawCreate that can fail is refused on many attempts in a row: after the
// first attempt nothing more is kept, and the attempt that finally succeeds leaves a working
// manager whose destruction gives everything back.
TEST_P(SurfaceRetryTest, FailedAttemptsKeepNothingOfTheAttemptBefore) {
    struct Case {
        const char* name;
        Op op;
        int perAttempt; // calls of op one attempt makes before the one that fails
        bool eightBitOnly;
    };
    const Case cases[] = {
        {"cooperative level", Op::SetCooperativeLevel, 0, false},
        {"display mode", Op::SetDisplayMode, 0, false},
        {"flip chain", Op::CreateSurface, 0, false},
        {"canvas", Op::CreateSurface, 1, false},
        {"DirectDraw palette", Op::CreatePalette, 0, true},
    };
    {
        // The platform keeps some things once made (the artwork's bitmaps, colour tables): a
        // first manager of this mode makes them before anything is counted.
        Stage warmUp(640, 480, GetParam(), true, true);
    }
    for (bool showHand : {true, false}) {
        for (const Case& c : cases) {
            if (c.eightBitOnly && GetParam() != 8) continue;
            SCOPED_TRACE(std::string(c.name) + (showHand ? ", hand shown" : ", hand hidden"));
            auto stage = std::make_unique<Stage>(640, 480, GetParam(), showHand, false);
            LOGPALETTE palette = test::ReverseGreyPalette();
            const Resources before = Resources::Now();
            Resources afterFirst{};
            for (int i = 0; i < kAttempts; ++i) {
                // The fault is armed for this attempt's own call of op.
                faults::Reset();
                faults::Inject(c.op, E_FAIL, 1, c.perAttempt);
                ASSERT_EQ(pSurfaces->InitSurfaces(stage->hwnd, &palette, 0, 0, 640, 480), FALSE);
                if (i == 0) afterFirst = Resources::Now();
            }
            const Resources afterAll = Resources::Now();
            EXPECT_EQ(afterAll.allocations, afterFirst.allocations);
            EXPECT_EQ(afterAll.gdiObjects, afterFirst.gdiObjects);
            // One attempt holds at most a few screens of 640 x 480; a leak would hold 150.
            EXPECT_LT(afterAll.heap, afterFirst.heap + (std::size_t(1) << 20));
            EXPECT_EQ(pSurfaces->bInitialised, 1);

            faults::Reset();
            ASSERT_EQ(pSurfaces->InitSurfaces(stage->hwnd, &palette, 0, 0, 640, 480), TRUE);
            EXPECT_EQ(pSurfaces->LoadHandImages(), 1);
            EXPECT_TRUE(backend::DefaultHeadless().Exclusive());
            EXPECT_NE(pSurfaces->hdcPaper, nullptr);
            HDC dc = nullptr;
            ASSERT_EQ(pSurfaces->GetRenderDC(&dc), DD_OK);
            pSurfaces->ReleaseRenderDC(dc);

            delete pSurfaces;
            pSurfaces = nullptr;
            EXPECT_FALSE(backend::DefaultHeadless().Exclusive());
            const Resources released = Resources::Now();
            EXPECT_LE(released.allocations, before.allocations);
            EXPECT_EQ(released.gdiObjects, before.gdiObjects);
            stage.reset();
        }
    }
}

} // namespace
