// The headless screen converts what is presented only when its picture is looked at: whenever it
// is read, it must be exactly what was presented last (never writes of the front surface made
// since), with the frames and pixels counted as if every present had been converted at once.
#include "platform/Platform.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/DDraw.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Xrgb.h"
#include "platform/system/Clock.h"
#include "tests/support/FlipChain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;

std::vector<PALETTEENTRY> Entries(int shift) {
    std::vector<PALETTEENTRY> e(256);
    for (int i = 0; i < 256; ++i)
        e[std::size_t(i)] = PALETTEENTRY{BYTE(i), BYTE(255 - i), BYTE((i + shift) & 255), 0};
    return e;
}

class DeferredScreenTest : public ::testing::TestWithParam<int> {
  public:
    void SetUp() override {
        ASSERT_EQ(test::StartDirectDraw(screen, &dd), DD_OK);
        ASSERT_EQ(test::TakeFlipChain(dd, kWidth, kHeight, GetParam(), &front), DD_OK);
        if (GetParam() == 8) {
            ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, Entries(0).data(),
                                        &palette, nullptr),
                      DD_OK);
            ASSERT_EQ(front->SetPalette(palette), DD_OK);
        }
        // The first present shows the whole screen; whatever the setting up showed is looked at,
        // so that only the test's writes wait.
        Stamp(0, 0, RGB(0, 0, 0));
        (void)screen.Screen();
    }
    void TearDown() override { test::EndDirectDraw(palette, front, dd); }

    // One pen pixel as the drawing lays it with the hand hidden: a DC of the front for it.
    void Stamp(int x, int y, COLORREF c) {
        HDC dc = nullptr;
        ASSERT_EQ(front->GetDC(&dc), DD_OK);
        SetPixel(dc, x, y, c);
        ASSERT_EQ(front->ReleaseDC(dc), DD_OK);
    }
    std::vector<std::uint32_t> Converted() const { return test::Converted(*front); }
    std::vector<std::uint32_t> Shown() const {
        return {screen.Screen().begin(), screen.Screen().end()};
    }
    COLORREF At(int x, int y) {
        HDC dc = nullptr;
        EXPECT_EQ(front->GetDC(&dc), DD_OK);
        const COLORREF c = GetPixel(dc, x, y);
        EXPECT_EQ(front->ReleaseDC(dc), DD_OK);
        return c;
    }

    backend::Headless screen{1024, 768, 32};
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* front = nullptr;
    IDirectDrawPalette* palette = nullptr;
};

// Stamps over a small area, so that many land on pixels already of their colour, read back at
// irregular moments: every read is the whole front, and a frame and one pixel are counted for
// each stamp that changed its pixel, none for the others.
TEST_P(DeferredScreenTest, EveryReadIsWhatWasPresentedAndEveryChangeIsCounted) {
    std::mt19937 rng(7);
    const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 0, 0), RGB(20, 235, 10), RGB(255, 0, 127)};
    std::uint64_t frames = screen.Frames(), pixels = screen.PresentedPixels();
    for (int i = 0; i < 3000; ++i) {
        const int x = 100 + int(rng() % 24), y = 200 + int(rng() % 16);
        const COLORREF before = At(x, y);
        Stamp(x, y, colours[rng() % 4]);
        if (At(x, y) != before) ++frames, ++pixels;
        if (rng() % 97 == 0) {
            ASSERT_EQ(Shown(), Converted()) << "after stamp " << i;
        }
    }
    EXPECT_EQ(screen.Frames(), frames);
    EXPECT_EQ(screen.PresentedPixels(), pixels);
    EXPECT_EQ(Shown(), Converted());
}

// A DC of the front handed out has written pixels not yet presented: a read shows what was.
TEST_P(DeferredScreenTest, WritesNotYetPresentedStayOffTheScreen) {
    Stamp(5, 5, RGB(255, 0, 0));
    const std::vector<std::uint32_t> presented = Converted();
    HDC dc = nullptr;
    ASSERT_EQ(front->GetDC(&dc), DD_OK);
    SetPixel(dc, 6, 5, RGB(255, 0, 0));
    SetPixel(dc, 5, 5, RGB(0, 0, 0));
    EXPECT_EQ(Shown(), presented);
    ASSERT_EQ(front->ReleaseDC(dc), DD_OK);
    EXPECT_EQ(Shown(), Converted());
    EXPECT_NE(Shown(), presented);
}

// An observer of the presents that reads the screen sees each present's picture: the frames of
// rdr render.
TEST_P(DeferredScreenTest, AnObserverReadingTheScreenSeesEveryPresent) {
    int presents = 0, wrong = 0;
    screen.OnPresent([&] {
        ++presents;
        if (Shown() != Converted()) ++wrong;
    });
    Stamp(30, 40, RGB(255, 0, 0));
    Stamp(31, 40, RGB(0, 0, 255));
    Stamp(30, 40, RGB(0, 255, 0));
    screen.OnPresent(nullptr);
    EXPECT_EQ(presents, 3);
    EXPECT_EQ(wrong, 0);
}

// A palette change shows every pixel in the new colours, the waiting ones too; a read before it
// shows the old ones.
class DeferredPaletteTest : public DeferredScreenTest {};

TEST_P(DeferredPaletteTest, APaletteChangeRecoloursWhatWaits) {
    for (int x = 0; x < 50; ++x)
        Stamp(x, 10, RGB(x * 5, 255 - x * 5, x * 2));
    EXPECT_EQ(Shown(), Converted());
    for (int x = 0; x < 50; ++x)
        Stamp(x, 11, RGB(x * 5, 255 - x * 5, x * 2));
    const std::uint64_t pixels = screen.PresentedPixels();
    ASSERT_EQ(palette->SetEntries(0, 0, 256, Entries(77).data()), DD_OK);
    EXPECT_EQ(screen.PresentedPixels() - pixels, std::uint64_t(kWidth) * kHeight);
    EXPECT_EQ(Shown(), Converted());
    Stamp(60, 12, RGB(200, 55, 100));
    EXPECT_EQ(Shown(), Converted());
}

// The primary goes (and with it DirectDraw's copy of what was shown) while writes wait: they are
// on the screen that stays after the display is given back, and a new mode starts black.
TEST_P(DeferredScreenTest, WritesWaitingWhenThePrimaryGoesStayShown) {
    for (int x = 0; x < 40; ++x)
        Stamp(200 + x, 300, RGB(255, 255, 255));
    const std::vector<std::uint32_t> last = Converted();
    front->Release();
    front = nullptr;
    EXPECT_EQ(Shown(), last);
    ASSERT_EQ(dd->SetDisplayMode(800, 600, DWORD(GetParam())), DD_OK);
    EXPECT_EQ(screen.ModeWidth(), 800);
    EXPECT_EQ(Shown(), std::vector<std::uint32_t>(800 * 600, 0));
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    EXPECT_EQ(Shown(), std::vector<std::uint32_t>(800 * 600, 0));
}

INSTANTIATE_TEST_SUITE_P(Paletted, DeferredPaletteTest, ::testing::Values(8));
INSTANTIATE_TEST_SUITE_P(Depths, DeferredScreenTest, ::testing::Values(8, 16, 24, 32),
                         [](const auto& depth) { return std::to_string(depth.param) + "bit"; });

} // namespace
