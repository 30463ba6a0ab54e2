// The short cuts a pen pixel takes: a surface DC given back and taken again, the backend in use,
// the hand hidden.
#include "platform/Platform.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/DDraw.h"
#include "platform/graphics/Gdi.h"
#include "platform/scrnsave/ScrnSave.h"
#include "surfaces/Surfaces.h"
#include "tests/support/FlipChain.h"

#include <gtest/gtest.h>

namespace {

class SurfaceDcTest : public ::testing::Test {
  public:
    void SetUp() override {
        platform::Reset();
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
        ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
        ASSERT_EQ(dd->SetDisplayMode(640, 480, 8), DD_OK);
        ASSERT_EQ(test::CreateOffscreen(dd, 16, 16, &surface), DD_OK);
    }
    void TearDown() override {
        if (surface) surface->Release();
        if (dd) dd->Release();
        platform::Reset();
    }

    // The DC of a second GetDC is as a first one would be: nothing selected, aimed at this
    // surface, and what the previous one held given back.
    void ExpectFresh(HDC dc) {
        EXPECT_EQ(dc->target, surface->pixels.get());
        EXPECT_EQ(dc->bitsPixel, 8);
        EXPECT_EQ(dc->palette, nullptr);
        EXPECT_EQ(dc->hpalette, nullptr);
        EXPECT_EQ(dc->bitmap, nullptr);
        EXPECT_FALSE(dc->memory);
        EXPECT_EQ(dc->owner, surface);
        EXPECT_TRUE(dc->reportChangesOnly);
    }

    LPDIRECTDRAW dd = nullptr;
    LPDIRECTDRAWSURFACE surface = nullptr;
};

TEST_F(SurfaceDcTest, TakenAgainAfterUseComesBackNew) {
    LOGPALETTE lp{};
    lp.palVersion = 0x300;
    lp.palNumEntries = 2;
    lp.palPalEntry[1] = PALETTEENTRY{255, 0, 0, 0};
    const std::size_t objects = gdi::LiveObjects();
    // Each way a DC is left: untouched, drawn with, a palette selected and kept.
    for (int use = 0; use < 3; ++use) {
        SCOPED_TRACE(use);
        HDC dc = nullptr;
        ASSERT_EQ(surface->GetDC(&dc), DD_OK);
        HPALETTE pal = nullptr;
        if (use >= 1) SetPixel(dc, 3, 4, RGB(10, 20, 30));
        if (use == 2) {
            pal = CreatePalette(&lp);
            ASSERT_NE(pal, nullptr);
            SelectPalette(dc, pal, FALSE);
            ASSERT_EQ(dc->hpalette, pal);
        }
        ASSERT_EQ(surface->ReleaseDC(dc), DD_OK);
        if (pal) DeleteObject(pal);
        HDC again = nullptr;
        ASSERT_EQ(surface->GetDC(&again), DD_OK);
        ExpectFresh(again);
        EXPECT_EQ(surface->ReleaseDC(again), DD_OK);
        EXPECT_EQ(gdi::LiveObjects(), objects);
    }
}

TEST(BackendInUseTest, DefaultUntilSetAndAfterUnset) {
    platform::Reset();
    backend::Headless& fallback = backend::DefaultHeadless();
    EXPECT_EQ(&backend::Get(), &fallback);
    backend::Headless other(320, 200, 16);
    backend::Set(&other);
    EXPECT_EQ(&backend::Get(), &other);
    EXPECT_EQ(backend::Desktop().width, 320);
    backend::Set(nullptr);
    EXPECT_EQ(&backend::Get(), &fallback);
    backend::Set(&other);
    platform::Reset();
    EXPECT_EQ(&backend::Get(), &fallback);
}

// With the hand hidden no frame is ever made, but an end requested by a signal still stops the
// drawing at the next pen pixel, and travels beyond the screen read nothing.
TEST(HiddenHandTest, EndRequestStopsAtTheNextPixel) {
    platform::Reset();
    bShowHand = false;
    for (bool travel : {false, true}) {
        SCOPED_TRACE(travel);
        CSurfaces s;
        for (int x = 0; x < 5; ++x)
            travel ? s.TravelHand(x, 10) : s.MoveHand(x, 10);
        EXPECT_EQ(s.bAbort, 0);
        EXPECT_EQ(s.iLastX, 0);
        scrnsave::RequestEnd();
        travel ? s.TravelHand(6, 10) : s.MoveHand(6, 10);
        EXPECT_EQ(s.bAbort, 1);
        platform::Reset();
    }
}

} // namespace
