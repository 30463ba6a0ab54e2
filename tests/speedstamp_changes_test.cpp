// A stamp's write learns which pixels it changed, and a surface that matched the screen before
// takes that box as all that differs: the present then compares nothing. The box must be exactly
// the pixels that differ afterwards (frames are counted by whether anything changed), and
// anything the write cannot vouch for must go the old way, through the compare.
#include "platform/Platform.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/DDraw.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Pixels.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Xrgb.h"
#include "platform/system/Clock.h"
#include "tests/support/FlipChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

std::shared_ptr<px::Palette> Greys() {
    std::vector<PALETTEENTRY> e(256);
    for (int i = 0; i < 256; ++i)
        e[std::size_t(i)] = PALETTEENTRY{BYTE(i), BYTE(i), BYTE(255 - i), 0};
    return std::make_shared<px::Palette>(e.data(), 256);
}

// A few colours, so that many writes put back what a pixel holds; at 16 and 8 bits some of them
// differ only in bits the format drops.
constexpr COLORREF kColours[] = {RGB(255, 0, 0), RGB(0, 0, 0), RGB(1, 2, 3), RGB(20, 235, 10),
                                 RGB(16, 234, 8)};

// A DC over a buffer of its own, recording what its hooks are told.
struct Target {
    Target(int w, int h, int bits, bool changes)
        : pixels(w, h, bits, bits == 8 ? Greys() : nullptr) {
        dc.target = &pixels;
        dc.bitsPixel = bits;
        dc.owner = this;
        dc.onDraw = [](void* owner, const RECT& r) {
            static_cast<Target*>(owner)->drawn.push_back(r);
        };
        if (changes) {
            dc.reportChangesOnly = true;
            dc.onChange = [](void* owner, const RECT& r) {
                static_cast<Target*>(owner)->changed.push_back(r);
            };
        }
    }
    void Clear() { drawn.clear(), changed.clear(); }
    px::PixelBuffer pixels;
    gdi::DeviceContext dc;
    std::vector<RECT> drawn, changed;
};

// The box of the pixels whose raw value differs between two buffers of one format.
RECT Differing(const px::PixelBuffer& a, const px::PixelBuffer& b) {
    RECT box{};
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetRaw(x, y) != b.GetRaw(x, y)) {
                const RECT one{x, y, x + 1, y + 1};
                UnionRect(&box, &box, &one);
            }
    return box;
}

using test::Bounds;

// A stamp's pixels, row by row and column by column, over an 8 x 8 square at (left, top).
std::vector<px::ColourAt> Stamp(std::mt19937& rng, int left, int top) {
    std::vector<px::ColourAt> out;
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column)
            if (rng() % 3 == 0)
                out.push_back({left + column, top + row, kColours[rng() % std::size(kColours)]});
    return out;
}

std::uint64_t Area(const RECT& r) {
    return std::uint64_t(r.right - r.left) * std::uint64_t(r.bottom - r.top);
}

bool Contains(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

class StampChanges : public ::testing::TestWithParam<int> {};

// Into one DC and with a twin: the DC that wants changes hears once of a box that holds what now
// differs, within the stamp and over exactly the rows that differ, and nothing when nothing
// does; the twin hears of the stamp's bounds as before.
TEST_P(StampChanges, AreExactlyThePixelsThatDiffer) {
    const int bits = GetParam();
    std::mt19937 rng{unsigned(bits)};
    for (const bool withTwin : {false, true}) {
        SCOPED_TRACE(withTwin ? "with a twin" : "alone");
        Target a(24, 20, bits, true), twin(24, 20, bits, false);
        int unchanged = 0;
        std::vector<px::ColourAt> pixels;
        for (int stamp = 0; stamp < 400; ++stamp) {
            SCOPED_TRACE(stamp);
            // Every fourth stamp repeats the one before: it changes nothing.
            if (stamp % 4 != 3) pixels = Stamp(rng, int(rng() % 16), int(rng() % 12));
            if (pixels.empty()) continue;
            const px::PixelBuffer before = a.pixels;
            a.Clear(), twin.Clear();
            gdi::SetPixels(&a.dc, withTwin ? &twin.dc : nullptr, pixels.data(), int(pixels.size()),
                           Bounds(pixels));
            const RECT differing = Differing(before, a.pixels);
            EXPECT_TRUE(a.drawn.empty());
            if (IsRectEmpty(&differing)) {
                ++unchanged;
                EXPECT_TRUE(a.changed.empty());
            } else {
                ASSERT_EQ(a.changed.size(), 1u);
                const RECT& told = a.changed[0];
                EXPECT_TRUE(Contains(told, differing));
                EXPECT_TRUE(Contains(Bounds(pixels), told));
                EXPECT_EQ(told.top, differing.top);
                EXPECT_EQ(told.bottom, differing.bottom);
            }
            if (withTwin) {
                ASSERT_EQ(twin.drawn.size(), 1u);
                EXPECT_EQ(twin.drawn[0], Bounds(pixels));
            }
        }
        EXPECT_GE(unchanged, 90);
    }
}

// A pixel written twice may end as it was: such a write names no exact box. A DC that reports
// changes only hears of a box holding every pixel that changed; others of all the bounds.
TEST_P(StampChanges, PixelsWrittenTwiceAreNotTakenAsExact) {
    const int bits = GetParam();
    Target a(16, 16, bits, true), plain(16, 16, bits, false);
    plain.dc.onChange = a.dc.onChange;
    const COLORREF first = kColours[0], other = kColours[3];
    for (Target* t : {&a, &plain})
        SetPixel(&t->dc, 4, 5, first), t->Clear();
    // (4, 5) changes and changes back; (6, 5) changes; the points run backwards in the row.
    const std::vector<px::ColourAt> pixels = {
        {4, 5, other}, {6, 5, other}, {4, 5, first}, {3, 7, first}};
    const RECT bounds = Bounds(pixels);
    for (Target* t : {&a, &plain}) {
        const px::PixelBuffer before = t->pixels;
        gdi::SetPixels(&t->dc, nullptr, pixels.data(), int(pixels.size()), bounds);
        EXPECT_TRUE(t->changed.empty());
        ASSERT_EQ(t->drawn.size(), 1u);
        EXPECT_TRUE(Contains(t->drawn[0], Differing(before, t->pixels)));
    }
    EXPECT_EQ(plain.drawn[0], bounds);
}

INSTANTIATE_TEST_SUITE_P(Formats, StampChanges, ::testing::Values(8, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::to_string(p.param);
                         });

constexpr int kWidth = 640, kHeight = 480;

// The screen of a flipping primary, drawn into as a stroke with the hand hidden draws.
class FrontStamps : public ::testing::TestWithParam<int> {
  public:
    void SetUp() override {
        ASSERT_EQ(test::StartDirectDraw(screen, &dd), DD_OK);
        ASSERT_EQ(test::TakeFlipChain(dd, kWidth, kHeight, GetParam(), &front, &back), DD_OK);
        if (GetParam() == 8) {
            std::vector<PALETTEENTRY> e(256);
            for (int i = 0; i < 256; ++i)
                e[std::size_t(i)] = PALETTEENTRY{BYTE(i), BYTE(255 - i), BYTE(i * 7), 0};
            ASSERT_EQ(
                dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, e.data(), &palette, nullptr),
                DD_OK);
            ASSERT_EQ(front->SetPalette(palette), DD_OK);
        }
        // The first present shows the whole screen.
        Write(front, {{0, 0, RGB(0, 0, 0)}}, nullptr);
    }
    void TearDown() override { test::EndDirectDraw(palette, back, front, dd); }

    // One SetPixels for each list of pixels under one DC of the surface.
    void Write(IDirectDrawSurface* s, const std::vector<px::ColourAt>& a,
               const std::vector<px::ColourAt>* b) {
        HDC dc = nullptr;
        ASSERT_EQ(s->GetDC(&dc), DD_OK);
        for (const std::vector<px::ColourAt>* p : {&a, b})
            if (p && !p->empty())
                gdi::SetPixels(dc, nullptr, p->data(), int(p->size()), Bounds(*p));
        ASSERT_EQ(s->ReleaseDC(dc), DD_OK);
    }
    std::vector<std::uint32_t> Converted() const { return test::Converted(*front); }
    std::vector<std::uint32_t> Shown() const {
        return {screen.Screen().begin(), screen.Screen().end()};
    }

    backend::Headless screen{1024, 768, 32};
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* front = nullptr;
    IDirectDrawSurface* back = nullptr;
    IDirectDrawPalette* palette = nullptr;
};

// Stamp after stamp on the front over a small area: a frame for each that changed a pixel, with
// a box presented that holds what changed and lies within the stamp, none for the others; the
// screen is the front.
TEST_P(FrontStamps, CountAFrameAndTheirBoxOnlyWhenAPixelChanged) {
    std::mt19937 rng(11);
    std::uint64_t frames = screen.Frames(), presented = screen.PresentedPixels();
    int unchanged = 0;
    std::vector<px::ColourAt> pixels;
    for (int i = 0; i < 1500; ++i) {
        SCOPED_TRACE(i);
        const px::PixelBuffer before = *front->pixels;
        // Every fourth stamp repeats the one before: it changes nothing.
        if (i % 4 != 3) pixels = Stamp(rng, 100 + int(rng() % 12), 200 + int(rng() % 10));
        Write(front, pixels, nullptr);
        const RECT differing = Differing(before, *front->pixels);
        const std::uint64_t added = screen.PresentedPixels() - presented;
        presented = screen.PresentedPixels();
        if (IsRectEmpty(&differing)) {
            ++unchanged;
            ASSERT_EQ(added, 0u);
        } else {
            ++frames;
            ASSERT_GE(added, Area(differing));
            ASSERT_LE(added, Area(Bounds(pixels)));
        }
        ASSERT_EQ(screen.Frames(), frames);
        if (i % 101 == 0) {
            ASSERT_EQ(Shown(), Converted());
        }
    }
    EXPECT_GE(unchanged, 375);
    EXPECT_EQ(Shown(), Converted());
}

// Two stamps under one DC, the second putting back what the first changed: the front is as it
// was shown, so no frame, however exact the first one's box was.
TEST_P(FrontStamps, StampsThatUndoEachOtherCountNoFrame) {
    HDC dc = nullptr;
    ASSERT_EQ(front->GetDC(&dc), DD_OK);
    const COLORREF was = GetPixel(dc, 50, 60);
    ASSERT_EQ(front->ReleaseDC(dc), DD_OK);
    const std::vector<px::ColourAt> on = {{50, 60, kColours[3]}, {51, 60, kColours[3]}};
    const std::vector<px::ColourAt> off = {{50, 60, was}, {51, 60, was}};
    const std::uint64_t frames = screen.Frames();
    Write(front, on, &off);
    EXPECT_EQ(screen.Frames(), frames);
    Write(front, on, nullptr);
    EXPECT_EQ(screen.Frames(), frames + 1);
    EXPECT_EQ(Shown(), Converted());
}

// The exact box of a write into the back buffer goes with its pixels through a flip; the
// presents after it still show the whole front (the old front's pixels come back as the back).
TEST_P(FrontStamps, ABackBuffersChangesAreShownByTheFlip) {
    std::mt19937 rng(5);
    for (int frame = 0; frame < 40; ++frame) {
        SCOPED_TRACE(frame);
        Write(back, Stamp(rng, 300 + int(rng() % 40), 100 + int(rng() % 30)), nullptr);
        if (frame % 3 == 0) Write(front, Stamp(rng, 300 + int(rng() % 40), 100), nullptr);
        ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
        ASSERT_EQ(Shown(), Converted());
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FrontStamps, ::testing::Values(8, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::to_string(p.param);
                         });

} // namespace
