// Writes to the front surface on a screen that scans out: they reach the screen together at the
// next refresh, which the message loop's wait does not sleep past.
#include "platform/Platform.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/DDraw.h"
#include "platform/graphics/Gdi.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"
#include "tests/support/FlipChain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// The headless screen at 50 Hz (a refresh every 20 ms), noting when each present came.
class RefreshScreen : public backend::Headless {
  public:
    RefreshScreen() : Headless(640, 480, 32) {}
    int RefreshHz() const override { return 50; }
    void Present(const px::PixelBuffer& front, const RECT& changed) override {
        at.push_back(clk::NowMs());
        Headless::Present(front, changed);
    }
    std::vector<std::uint64_t> at;
};

class FrontWritesTest : public ::testing::Test {
  public:
    void SetUp() override {
        platform::Reset();
        clk::UseVirtual(1'000'000'000, 1000);
        backend::Set(&screen);
        screen.SetScansOut(true);
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
        ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
        ASSERT_EQ(dd->SetDisplayMode(640, 480, 32), DD_OK);
        DDSURFACEDESC desc;
        desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        desc.dwBackBufferCount = 1;
        ASSERT_EQ(dd->CreateSurface(&desc, &front, nullptr), DD_OK);
    }
    void TearDown() override {
        if (front) front->Release();
        if (dd) dd->Release();
        platform::Reset();
    }

    // One pen pixel as the drawing lays it with the hand hidden: a DC of the front for it.
    void Stamp(int x, int y, COLORREF c) {
        HDC dc = nullptr;
        ASSERT_EQ(front->GetDC(&dc), DD_OK);
        SetPixel(dc, x, y, c);
        ASSERT_EQ(front->ReleaseDC(dc), DD_OK);
    }
    std::uint32_t Shown(int x, int y) const {
        return screen.Screen()[std::size_t(y) * 640 + std::size_t(x)];
    }

    RefreshScreen screen;
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* front = nullptr;
};

TEST_F(FrontWritesTest, WritesWithinARefreshAreShownTogetherWhenItComes) {
    Stamp(10, 10, RGB(255, 0, 0));
    // The first write after a quiet refresh goes out at once.
    ASSERT_EQ(screen.at.size(), 1u);
    EXPECT_EQ(Shown(10, 10), 0xFF0000u);
    Stamp(11, 10, RGB(0, 255, 0));
    Stamp(300, 400, RGB(0, 0, 255));
    EXPECT_EQ(screen.at.size(), 1u);
    // Not yet due: nothing more is shown, and the refresh after the first present is named.
    EXPECT_EQ(ddraw::ShowDueWrites(), 1020u);
    EXPECT_EQ(screen.at.size(), 1u);
    clk::Advance(20);
    EXPECT_EQ(ddraw::ShowDueWrites(), kNone);
    ASSERT_EQ(screen.at.size(), 2u);
    EXPECT_EQ(Shown(11, 10), 0x00FF00u);
    EXPECT_EQ(Shown(300, 400), 0x0000FFu);
    // That refresh had its present: a write in it waits for the next, a write at the next goes
    // out at once with it.
    Stamp(12, 10, RGB(9, 9, 9));
    EXPECT_EQ(screen.at.size(), 2u);
    clk::Advance(20);
    Stamp(13, 10, RGB(7, 7, 7));
    ASSERT_EQ(screen.at.size(), 3u);
    EXPECT_EQ(Shown(12, 10), 0x090909u);
    EXPECT_EQ(Shown(13, 10), 0x070707u);
}

TEST_F(FrontWritesTest, MessageLoopWaitEndsAtTheRefreshWithTheWritesShown) {
    SetTimer(nullptr, 1, 500, nullptr);
    Stamp(10, 10, RGB(255, 0, 0));
    Stamp(20, 20, RGB(0, 255, 0));
    MSG msg;
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, UINT(WM_TIMER));
    EXPECT_EQ(clk::NowMs(), 1500u);
    ASSERT_EQ(screen.at.size(), 2u);
    EXPECT_EQ(screen.at[1], 1020u);
    EXPECT_EQ(Shown(20, 20), 0x00FF00u);
}

TEST_F(FrontWritesTest, PeekingTheQueueShowsWritesOnceTheirRefreshHasCome) {
    Stamp(10, 10, RGB(255, 0, 0));
    Stamp(20, 20, RGB(0, 255, 0));
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(screen.at.size(), 1u);
    clk::Advance(25);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(screen.at.size(), 2u);
    EXPECT_EQ(Shown(20, 20), 0x00FF00u);
}

// The saving banner is copied to the front just before a save that holds the loop up: it and the
// stamps that wait go out at once.
TEST_F(FrontWritesTest, ACopyToTheFrontGoesOutAtOnceWithWhatWaits) {
    Stamp(10, 10, RGB(255, 0, 0));
    Stamp(20, 20, RGB(0, 255, 0));
    IDirectDrawSurface* banner = nullptr;
    ASSERT_EQ(test::CreateOffscreen(dd, 8, 4, &banner), DD_OK);
    banner->pixels->FillRaw(RECT{0, 0, 8, 4}, 0x123456);
    ASSERT_EQ(front->BltFast(100, 100, banner, nullptr, 0), DD_OK);
    banner->Release();
    ASSERT_EQ(screen.at.size(), 2u);
    EXPECT_EQ(screen.at[1], 1000u);
    EXPECT_EQ(Shown(20, 20), 0x00FF00u);
    EXPECT_EQ(Shown(107, 103), 0x123456u);
    EXPECT_EQ(ddraw::ShowDueWrites(), kNone);
}

TEST_F(FrontWritesTest, FlipLeavesNothingWaiting) {
    Stamp(10, 10, RGB(255, 0, 0));
    Stamp(20, 20, RGB(0, 255, 0));
    ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
    EXPECT_EQ(ddraw::ShowDueWrites(), kNone);
    const std::size_t presents = screen.at.size();
    clk::Advance(100);
    EXPECT_EQ(ddraw::ShowDueWrites(), kNone);
    EXPECT_EQ(screen.at.size(), presents);
}

TEST_F(FrontWritesTest, ReleasedDisplayLeavesNothingWaiting) {
    Stamp(10, 10, RGB(255, 0, 0));
    Stamp(20, 20, RGB(0, 255, 0));
    front->Release();
    front = nullptr;
    dd->Release();
    dd = nullptr;
    clk::Advance(100);
    EXPECT_EQ(ddraw::ShowDueWrites(), kNone);
    EXPECT_EQ(screen.at.size(), 1u);
}

TEST_F(FrontWritesTest, WithoutScanOutEveryWriteIsPresentedAtOnce) {
    screen.SetScansOut(false);
    for (int i = 0; i < 3; ++i)
        Stamp(10 + i, 10, RGB(255, 0, 0));
    EXPECT_EQ(screen.at.size(), 3u);
    EXPECT_EQ(ddraw::ShowDueWrites(), kNone);
}

} // namespace
