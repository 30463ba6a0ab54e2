// The entry points a brush stamp takes: many pixels written into two DCs in one call, the paper
// copy read through a reader found once, and the dirty box grown by a stamp's pixels at once.
// Each must come out as the pixel-by-pixel operations it stands for.
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Pixels.h"
#include "platform/graphics/Rect.h"
#include "platform/system/Faults.h"
#include "surfaces/Surfaces.h"
#include "tests/support/FlipChain.h"
#include "tests/support/Stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <vector>

namespace {

// A DC over a buffer of its own, recording what it reports as drawn.
struct Target {
    Target(int w, int h, int bits, std::shared_ptr<px::Palette> palette = nullptr)
        : pixels(w, h, bits, std::move(palette)) {
        dc.target = &pixels;
        dc.bitsPixel = bits;
        dc.owner = this;
        dc.onDraw = [](void* owner, const RECT& r) {
            static_cast<Target*>(owner)->drawn.push_back(r);
        };
    }
    std::vector<BYTE> Bytes() const { return {pixels.Data(), pixels.Data() + pixels.ByteSize()}; }
    px::PixelBuffer pixels;
    gdi::DeviceContext dc;
    std::vector<RECT> drawn;
};

std::shared_ptr<px::Palette> Greys(int step) {
    std::vector<PALETTEENTRY> e(256);
    for (int i = 0; i < 256; ++i)
        e[std::size_t(i)] =
            PALETTEENTRY{BYTE(i * step % 256), BYTE(i * step % 256), BYTE(255 - i * step % 256), 0};
    return std::make_shared<px::Palette>(e.data(), 256);
}

// A stamp's worth of pixels, row by row, some of them outside a w x h target when `spill`.
std::vector<px::ColourAt> Pixels(std::mt19937& rng, int w, int h, bool spill) {
    const int left = spill ? -3 : int(rng() % unsigned(w - 8));
    const int top = spill ? h - 4 : int(rng() % unsigned(h - 8));
    std::vector<px::ColourAt> out;
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column)
            if (rng() % 3) out.push_back({left + column, top + row, COLORREF(rng() & 0x03FFFFFF)});
    return out;
}

using test::Bounds;

RECT Union(const std::vector<RECT>& rects) {
    RECT u{};
    for (const RECT& r : rects)
        UnionRect(&u, &u, &r);
    return u;
}

struct Pair {
    int bits;
    int twinStep; // the twin's palette at 8 bits: 1 the same colours as the first's, 3 others
};

class StampWrites : public ::testing::TestWithParam<Pair> {};

// Against SetPixel pixel by pixel into DCs of the same kind: the same bytes in both, and each
// hook told once of the box of what SetPixel reported.
TEST_P(StampWrites, AreSetPixelIntoEachDcInTurn) {
    const Pair pair = GetParam();
    std::mt19937 rng{unsigned(pair.bits * 10 + pair.twinStep)};
    const bool paletted = pair.bits == 8;
    auto first = [&] { return paletted ? Greys(1) : nullptr; };
    auto second = [&] { return paletted ? Greys(pair.twinStep) : nullptr; };
    Target a(40, 30, pair.bits, first()), b(40, 30, pair.bits, second());
    Target a1(40, 30, pair.bits, first()), b1(40, 30, pair.bits, second());
    for (int stamp = 0; stamp < 40; ++stamp) {
        SCOPED_TRACE(stamp);
        const std::vector<px::ColourAt> pixels = Pixels(rng, 40, 30, stamp % 4 == 3);
        a.drawn.clear(), b.drawn.clear(), a1.drawn.clear(), b1.drawn.clear();
        gdi::SetPixels(&a.dc, &b.dc, pixels.data(), int(pixels.size()), Bounds(pixels));
        for (const px::ColourAt& p : pixels) {
            SetPixel(&a1.dc, p.x, p.y, p.colour);
            SetPixel(&b1.dc, p.x, p.y, p.colour);
        }
        ASSERT_EQ(a.Bytes(), a1.Bytes());
        ASSERT_EQ(b.Bytes(), b1.Bytes());
        for (const Target* t : {&a, &b}) {
            const Target& one = t == &a ? a1 : b1;
            if (one.drawn.empty()) {
                EXPECT_TRUE(t->drawn.empty());
            } else {
                ASSERT_EQ(t->drawn.size(), 1u);
                EXPECT_EQ(t->drawn[0], Union(one.drawn));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, StampWrites,
                         ::testing::Values(Pair{8, 1}, Pair{8, 3}, Pair{16, 1}, Pair{24, 1},
                                           Pair{32, 1}),
                         [](const ::testing::TestParamInfo<Pair>& p) {
                             return std::to_string(p.param.bits) +
                                    (p.param.twinStep == 1 ? "" : "OtherPalette");
                         });

// Two 8-bit targets whose colours were the same once: after one of them changes, each colour
// is matched in each palette again.
TEST(StampWritesTest, APaletteChangedSinceTheLastStampIsMatchedOnItsOwn) {
    auto pa = Greys(1), pb = Greys(1);
    Target a(8, 8, 8, pa), b(8, 8, 8, pb);
    const px::ColourAt pixel{2, 3, RGB(200, 200, 55)};
    const RECT bounds{2, 3, 3, 4};
    gdi::SetPixels(&a.dc, &b.dc, &pixel, 1, bounds);
    EXPECT_EQ(a.pixels.GetRaw(2, 3), b.pixels.GetRaw(2, 3));
    const px::Palette same = *pb;
    EXPECT_EQ(same.Stamp(), pb->Stamp());
    std::vector<PALETTEENTRY> shifted(256);
    for (int i = 0; i < 256; ++i)
        shifted[std::size_t(i)] = pb->Entry((i + 7) % 256);
    pb->SetEntries(0, 256, shifted.data());
    EXPECT_NE(same.Stamp(), pb->Stamp());
    gdi::SetPixels(&a.dc, &b.dc, &pixel, 1, bounds);
    EXPECT_EQ(b.pixels.GetRaw(2, 3), pb->Nearest(pixel.colour));
    EXPECT_NE(a.pixels.GetRaw(2, 3), b.pixels.GetRaw(2, 3));
}

// The reader answers what GetPixel answers, an injected read failure included, and counts as a
// read to the fault injection as GetPixel does.
TEST(StampReadsTest, AreGetPixel) {
    faults::Reset();
    for (const int bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        Target t(12, 9, bits, bits == 8 ? Greys(1) : nullptr);
        std::mt19937 rng{unsigned(bits)};
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x)
                SetPixel(&t.dc, x, y, COLORREF(rng() & 0xFFFFFF));
        const gdi::PixelReader reader(&t.dc);
        for (const POINT p :
             {POINT{0, 0}, POINT{11, 8}, POINT{5, 4}, POINT{-1, 2}, POINT{12, 0}, POINT{3, 9}}) {
            EXPECT_EQ(reader.Get(p.x, p.y), GetPixel(&t.dc, p.x, p.y)) << p.x << "," << p.y;
        }
        const int calls = faults::Calls(faults::Op::GetPixel);
        faults::Inject(faults::Op::GetPixel, 1);
        EXPECT_EQ(reader.Get(1, 1), CLR_INVALID);
        EXPECT_NE(reader.Get(1, 1), CLR_INVALID);
        EXPECT_EQ(faults::Calls(faults::Op::GetPixel), calls + 2);
    }
    EXPECT_EQ(gdi::PixelReader(nullptr).Get(0, 0), CLR_INVALID);
    faults::Reset();
}

// A stamp's pixels grow the dirty box as MarkDirty of each would, from an empty box and from one
// already there, on the screen and partly off it.
TEST(StampDirtyTest, IsMarkDirtyOfEachPixel) {
    Stage stage(64, 48, 32, true, false);
    CSurfaces stamped, single;
    std::mt19937 rng(5);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        std::vector<px::ColourAt> pixels = Pixels(rng, 64, 48, round % 5 == 4);
        if (pixels.empty()) continue;
        for (CSurfaces* s : {&stamped, &single}) {
            s->iBack = round % 2;
            if (round % 3 == 0) SetRectEmpty(&s->rcDirty[s->iBack]);
        }
        stamped.MarkDirty(pixels.data(), int(pixels.size()), Bounds(pixels));
        for (const px::ColourAt& p : pixels)
            single.MarkDirty(p.x, p.y);
        ASSERT_EQ(stamped.rcDirty[0], single.rcDirty[0]);
        ASSERT_EQ(stamped.rcDirty[1], single.rcDirty[1]);
    }
}

} // namespace
