// The hot paths allocate nothing once running: a surface DC taken and given back for every pen
// pixel, the pixels set and read through it, and a frame's copies, flip and present.
#include "platform/Platform.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/DDraw.h"
#include "platform/graphics/Gdi.h"
#include "platform/system/Clock.h"
#include "tests/support/FlipChain.h"
#include "tests/support/SurfaceRig.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
std::size_t g_allocations = 0;
} // namespace

// Every allocation of this program is counted. Not inlined, so that the compiler does not pair
// the malloc inside with a delete elsewhere.
[[gnu::noinline]] void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++g_allocations;
    return std::malloc(size ? size : 1);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    ::operator delete(p);
}

namespace {

class AllocationsTest : public ::testing::TestWithParam<int> {
  public:
    void SetUp() override {
        ASSERT_EQ(test::StartDirectDraw(screen, &dd), DD_OK);
        ASSERT_EQ(test::TakeFlipChain(dd, 640, 480, GetParam(), &front, &back), DD_OK);
        canvas = Plain(640, 480);
        hand = Plain(40, 50);
        DDCOLORKEY key{0, 0};
        ASSERT_EQ(hand->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
        hand->pixels->FillRaw(RECT{10, 10, 30, 40}, 0x23);
    }
    void TearDown() override { test::EndDirectDraw(hand, canvas, back, front, dd); }
    IDirectDrawSurface* Plain(int width, int height) {
        IDirectDrawSurface* s = nullptr;
        EXPECT_EQ(test::CreatePlainSurface(dd, width, height, &s), DD_OK);
        return s;
    }
    // A pen pixel into the canvas and, with the hand hidden, into the front; then a frame.
    void Step(int i) {
        for (IDirectDrawSurface* target : {canvas, front}) {
            HDC dc = nullptr;
            ASSERT_EQ(target->GetDC(&dc), DD_OK);
            SetPixel(dc, 100 + i % 300, 200, RGB(i, 40, 200));
            GetPixel(dc, 101 + i % 300, 200);
            ASSERT_EQ(target->ReleaseDC(dc), DD_OK);
        }
        RECT box{90 + i % 300, 190, 130 + i % 300, 240};
        ASSERT_EQ(back->BltFast(DWORD(box.left), DWORD(box.top), canvas, &box, 0), DD_OK);
        ASSERT_EQ(
            back->BltFast(DWORD(box.left), DWORD(box.top), hand, nullptr, DDBLTFAST_SRCCOLORKEY),
            DD_OK);
        ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
    }

    backend::Headless screen{1280, 1024, 32};
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* front = nullptr;
    IDirectDrawSurface* back = nullptr;
    IDirectDrawSurface* canvas = nullptr;
    IDirectDrawSurface* hand = nullptr;
};

TEST_P(AllocationsTest, PenPixelsAndFramesAllocateNothing) {
    for (int i = 0; i < 3; ++i)
        Step(i);
    const std::size_t before = g_allocations;
    for (int i = 3; i < 200; ++i)
        Step(i);
    EXPECT_EQ(g_allocations, before);
    EXPECT_GT(screen.Frames(), 200u);
}

INSTANTIATE_TEST_SUITE_P(Depths, AllocationsTest, ::testing::Values(8, 16, 24, 32),
                         [](const auto& depth) { return std::to_string(depth.param) + "bits"; });

} // namespace
