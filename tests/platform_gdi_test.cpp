// GDI over pixel buffers: lines, pixels, fills, objects and their selection, copies, palettes.
#include "platform/graphics/Gdi.h"

#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/system/Faults.h"
#include "tests/support/DibBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Readable points in failure messages.
void PrintTo(const POINT& p, std::ostream* os) {
    *os << "(" << p.x << "," << p.y << ")";
}

namespace {

// A DC drawing into a buffer of its own, as a surface's GetDC makes one, recording what it
// reports as drawn.
struct Target {
    // The DC keeps raw pointers to this object's own buffer and, through owner, to the object
    // itself, so a Target has to stay where it was built: a copied or moved one would draw into
    // and report to the old one.
    explicit Target(int w, int h, int bits, std::shared_ptr<px::Palette> palette = nullptr)
        : pixels(w, h, bits, std::move(palette)) {
        dc.target = &pixels;
        dc.bitsPixel = bits;
        dc.owner = this;
        // The hook is a plain function without captures, so the owner pointer is what leads it
        // back to this Target.
        dc.onDraw = [](void* owner, const RECT& r) {
            static_cast<Target*>(owner)->drawn.push_back(r);
        };
    }
    // Declared before dc, so it is built first and destroyed last, and dc.target points at a live
    // buffer for as long as the DC exists.
    px::PixelBuffer pixels;
    gdi::DeviceContext dc;
    // Rectangles in the order they were reported. Tests check the count too, because a call that
    // changes no pixel must add nothing.
    std::vector<RECT> drawn;
};

// The position in the list becomes the palette index, which is what the tests on raw 8-bit values
// rely on.
std::shared_ptr<px::Palette> MakePalette(std::initializer_list<COLORREF> colours) {
    std::vector<PALETTEENTRY> e;
    for (COLORREF c : colours)
        e.push_back({GetRValue(c), GetGValue(c), GetBValue(c), 0});
    return std::make_shared<px::Palette>(e.data(), int(e.size()));
}

// Writes the entries straight into the struct, so palPalEntry must have room for the whole list.
// The longest list used here has three colours.
LOGPALETTE MakeLogPalette(std::initializer_list<COLORREF> colours) {
    LOGPALETTE lp;
    lp.palNumEntries = WORD(colours.size());
    int i = 0;
    for (COLORREF c : colours)
        lp.palPalEntry[i++] = {GetRValue(c), GetGValue(c), GetBValue(c), 0};
    return lp;
}

// Compares the number of live GDI objects before and after each test, so a test has to delete what
// it creates. Locals of the test body are destroyed before TearDown runs, so a Target's DC has
// already given back its palette when the count is taken.
class Gdi : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fault that an earlier test injected but never used up would otherwise fire in this
        // one.
        faults::Reset();
        live_ = gdi::LiveObjects();
    }
    void TearDown() override {
        faults::Reset();
        // Some tests install a Headless screen that is a local of their body. It is gone by now,
        // so the pointer must not reach the next test.
        backend::Set(nullptr);
        EXPECT_EQ(gdi::LiveObjects(), live_) << "objects leaked or freed twice";
    }
    std::size_t live_ = 0;
};

// ---- LineDDA

using Points = std::vector<POINT>;

// Collects the points in the order LineDDA reports them. The callback cannot capture, so the
// address of the vector travels in the LPARAM. The call itself must succeed, also for a line
// without points.
Points Line(int x0, int y0, int x1, int y1) {
    Points out;
    EXPECT_TRUE(LineDDA(
        x0, y0, x1, y1,
        [](int x, int y, LPARAM data) {
            reinterpret_cast<Points*>(data)->push_back({x, y});
        },
        reinterpret_cast<LPARAM>(&out)));
    return out;
}

TEST(LineDDA, ExactPoints) {
    struct Case {
        int x0, y0, x1, y1;
        Points points;
    } cases[] = {
        {0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {5, 5, 5, 2, {{5, 5}, {5, 4}, {5, 3}}},
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}}}, // 0, 1/3, 2/3
        {0, 0, 2, 1, {{0, 0}, {1, 0}}},         // a half stays on the start's side
        {0, 0, -2, -1, {{0, 0}, {-1, 0}}},      // ... in every direction
        {0, 0, 1, -2, {{0, 0}, {0, -1}}},
        {2, 1, 0, 0, {{2, 1}, {1, 1}}},            // reversed: on its own start's side
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}}},    // steep
        {0, 0, -3, 3, {{0, 0}, {-1, 1}, {-2, 2}}}, // diagonal
        {10, 10, 14, 11, {{10, 10}, {11, 10}, {12, 10}, {13, 11}}},
        {0, 0, 4, 3, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        {0, 0, -6, -3, {{0, 0}, {-1, 0}, {-2, -1}, {-3, -1}, {-4, -2}, {-5, -2}}},
        {1, 1, 2, 2, {{1, 1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Line(c.x0, c.y0, c.x1, c.y1), c.points)
            << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
    }
}

// A line of no length is a success that reports nothing, as Line checks the result itself. A
// missing callback is a failure.
TEST(LineDDA, ZeroLengthGivesNoPoint) {
    EXPECT_TRUE(Line(7, -3, 7, -3).empty());
    EXPECT_FALSE(LineDDA(0, 0, 1, 1, nullptr, 0));
}

// Every line between points of a small square, so every octant and every slope: the count, the
// order, one step per point along the longer axis, the end left out, and mirror symmetry.
TEST(LineDDA, AllOctants) {
    for (int x1 = -6; x1 <= 6; ++x1) {
        for (int y1 = -6; y1 <= 6; ++y1) {
            // The start is off the origin and differs in x and y, so swapped axes or a forgotten
            // offset would show.
            const Points p = Line(2, -1, 2 + x1, -1 + y1);
            // With the end left out there is one point per step of the longer axis: a line going 6
            // across and 3 down has 6 points.
            const int n = std::max(std::abs(x1), std::abs(y1));
            // An ASSERT, because the code below indexes p up to n.
            ASSERT_EQ(int(p.size()), n) << x1 << "," << y1;
            if (n == 0) continue;
            EXPECT_EQ(p.front(), (POINT{2, -1}));
            // On a diagonal both axes move by one at each step, so counting it as x-major loses
            // nothing.
            const bool xMajor = std::abs(x1) >= std::abs(y1);
            for (int i = 0; i < n; ++i) {
                // After the last reported point the end itself serves as the next one, so the step
                // that leads to the missing end is checked as well.
                const POINT next = i + 1 < n ? p[i + 1] : POINT{2 + x1, -1 + y1};
                const int mx = next.x - p[i].x, my = next.y - p[i].y;
                EXPECT_EQ(xMajor ? mx : my, (xMajor ? x1 : y1) > 0 ? 1 : -1);
                EXPECT_LE(std::abs(xMajor ? my : mx), 1);
                // Never moves away from the end on the shorter axis.
                const int minor = xMajor ? my : mx, d = xMajor ? y1 : x1;
                EXPECT_GE(minor * (d > 0 ? 1 : -1), 0);
            }
            // The same line with both ends negated. Its points must be the negated points in the
            // same order, which holds only if halves round away from the start: rounding them
            // always upwards would give 1 for a half but 0 for minus a half.
            const Points m = Line(-2, 1, -2 - x1, 1 - y1);
            ASSERT_EQ(m.size(), p.size());
            for (std::size_t i = 0; i < p.size(); ++i) {
                EXPECT_EQ(m[i], (POINT{-p[i].x, -p[i].y})) << x1 << "," << y1 << " #" << i;
            }
        }
    }
}

// The deltas are 1000000 and 999999, so their product is about 10^12 and does not fit 32 bits. At
// the last step, 999999, y is 999999 * 999999 / 1000000, just above 999998, and x is one short of
// the end.
TEST(LineDDA, FarCoordinates) {
    std::pair<int, int> last{0, 0};
    int count = 0;
    // The callback gets a single LPARAM, so both pointers travel in one struct. Keeping just the
    // last point and a count avoids storing a million points.
    struct State {
        std::pair<int, int>* last;
        int* count;
    } state{&last, &count};
    LineDDA(
        -2000000000, 0, -1999000000, 999999,
        [](int x, int y, LPARAM data) {
            auto* s = reinterpret_cast<State*>(data);
            *s->last = {x, y};
            ++*s->count;
        },
        reinterpret_cast<LPARAM>(&state));
    EXPECT_EQ(count, 1000000);
    EXPECT_EQ(last, (std::pair{-1999000001, 999998}));
}

// ---- SetPixel, GetPixel

struct PixelCase {
    int bits;
    // colour is what gets written, back is what the format can give back: the nearest value it can
    // hold, without the PALETTERGB flag in the top byte.
    COLORREF colour, back;
};

// Takes its parameter through WithParamInterface because Gdi is already a test fixture, and so
// each format runs under the leak check too.
class Pixels : public Gdi, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(Pixels, SetAndGetInEachFormat) {
    const PixelCase& c = GetParam();
    Target t(4, 3, c.bits);
    // SetPixel answers the colour as stored, not as asked for. 3, 2 is the last pixel of the 4 x 3
    // buffer, so bounds that are one too tight would fail here.
    EXPECT_EQ(SetPixel(&t.dc, 3, 2, c.colour), c.back);
    EXPECT_EQ(GetPixel(&t.dc, 3, 2), c.back);
    EXPECT_EQ(GetPixel(&t.dc, 2, 2), RGB(0, 0, 0));
    ASSERT_EQ(t.drawn.size(), 1u);
    // The right and bottom edges are exclusive, so a single pixel is reported as a rectangle of
    // size 1 x 1.
    EXPECT_EQ(t.drawn[0], (RECT{3, 2, 4, 3}));
    // One step beyond each of the four edges.
    for (auto [x, y] : {std::pair{4, 0}, {0, 3}, {-1, 0}, {0, -1}}) {
        EXPECT_EQ(SetPixel(&t.dc, x, y, c.colour), CLR_INVALID);
        EXPECT_EQ(GetPixel(&t.dc, x, y), CLR_INVALID);
    }
    EXPECT_EQ(t.drawn.size(), 1u) << "clipped writes report nothing";
}

// In 16 bits 0x87 keeps its top five bits, 10000, and repeating the upper ones below gives
// 10000100, which is 0x84. Green 0x43 keeps six bits and becomes 0x41, and blue 0x0F becomes 0x08.
// The 8-bit case has no palette of its own, so it lands on the pure red of the default one.
INSTANTIATE_TEST_SUITE_P(AllFormats, Pixels,
                         ::testing::Values(PixelCase{32, PALETTERGB(1, 2, 3), RGB(1, 2, 3)},
                                           PixelCase{24, RGB(200, 100, 50), RGB(200, 100, 50)},
                                           PixelCase{16, RGB(255, 255, 255), RGB(255, 255, 255)},
                                           PixelCase{16, RGB(0x87, 0x43, 0x0F),
                                                     RGB(0x84, 0x41, 0x08)},
                                           PixelCase{8, PALETTERGB(250, 5, 5), RGB(255, 0, 0)}));

TEST_F(Gdi, PixelsWithoutTargetOrWithAFaultFail) {
    // A new memory DC has no pixels until a bitmap is selected, so both calls have to fail just as
    // they do for a null DC.
    HDC m = CreateCompatibleDC(nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(SetPixel(m, 0, 0, RGB(1, 2, 3)), CLR_INVALID);
    EXPECT_EQ(GetPixel(m, 0, 0), CLR_INVALID);
    EXPECT_EQ(SetPixel(nullptr, 0, 0, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(nullptr, 0, 0), CLR_INVALID);
    DeleteDC(m);

    Target t(2, 2, 32);
    SetPixel(&t.dc, 1, 1, RGB(9, 9, 9));
    // With these arguments the first read passes, the second fails and the third passes again: the
    // fault is delayed by one call and then used up. The pixel itself is not changed by it.
    faults::Inject(faults::Op::GetPixel, 1, 1, 1);
    EXPECT_EQ(GetPixel(&t.dc, 1, 1), RGB(9, 9, 9));
    EXPECT_EQ(GetPixel(&t.dc, 1, 1), CLR_INVALID);
    EXPECT_EQ(GetPixel(&t.dc, 1, 1), RGB(9, 9, 9));
}

// The palettes take turns in the order of the name. Raw values are checked next to colours,
// because the same index means a different colour once another palette is in charge.
TEST_F(Gdi, EightBitTargetsMatchTheSelectedPaletteElseTheirOwnElseTheDefault) {
    auto own = MakePalette({RGB(0, 0, 0), RGB(0, 0, 250)});
    Target t(2, 1, 8, own);
    // Blue 200 is 50 away from the 250 of entry 1 and 200 away from black, so index 1 is stored.
    EXPECT_EQ(SetPixel(&t.dc, 0, 0, PALETTERGB(0, 0, 200)), RGB(0, 0, 250));
    EXPECT_EQ(t.pixels.GetRaw(0, 0), 1u);

    LOGPALETTE lp = MakeLogPalette({RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 255)});
    HPALETTE pal = CreatePalette(&lp);
    ASSERT_NE(pal, nullptr);
    HPALETTE old = SelectPalette(&t.dc, pal, FALSE);
    // A DC starts with the default palette selected. While that one is selected the buffer's own
    // palette is used, which is why the match above used it.
    EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
    // Now entry 2 of the selected palette wins, an index that the buffer's own two-entry palette
    // does not even have.
    EXPECT_EQ(SetPixel(&t.dc, 1, 0, PALETTERGB(0, 0, 200)), RGB(0, 0, 255));
    EXPECT_EQ(t.pixels.GetRaw(1, 0), 2u);
    // The byte is still the 1 written above. Entry 1 is white in the selected palette, so
    // selecting a palette changes how pixels read but not the pixels.
    EXPECT_EQ(GetPixel(&t.dc, 0, 0), RGB(255, 255, 255)) << "read through the DC's palette";
    // Putting the default palette back makes the buffer's own colours count again, and it frees
    // pal so that the deletion below can succeed.
    EXPECT_EQ(SelectPalette(&t.dc, old, FALSE), pal);
    EXPECT_EQ(GetPixel(&t.dc, 0, 0), RGB(0, 0, 250));
    EXPECT_TRUE(DeleteObject(pal));

    // Neither palette here, so the default colour cube decides: red and green go to step 4 of 7,
    // which is 145, and blue to step 2 of 3, which is 170.
    Target plain(1, 1, 8);
    EXPECT_EQ(SetPixel(&plain.dc, 0, 0, RGB(140, 150, 160)), RGB(145, 145, 170));
}

TEST_F(Gdi, SetPaletteEntriesChangesLaterMatches) {
    LOGPALETTE lp = MakeLogPalette({RGB(0, 0, 0), RGB(255, 255, 255)});
    HPALETTE pal = CreatePalette(&lp);
    Target t(3, 1, 8);
    SelectPalette(&t.dc, pal, FALSE);
    // Answers the number of entries in the selected palette.
    EXPECT_EQ(RealizePalette(&t.dc), 2u);
    // Red is at a squared distance of 65025 from black and twice that from white, so black wins
    // for now. The same colour is asked for again after the change, so a remembered match would
    // show.
    EXPECT_EQ(SetPixel(&t.dc, 0, 0, PALETTERGB(255, 0, 0)), RGB(0, 0, 0));
    const PALETTEENTRY red[3] = {{255, 0, 0, 0}, {1, 1, 1, 0}, {2, 2, 2, 0}};
    // Three entries are offered from index 1 on, but the palette has two, so one is written and
    // the answer is 1.
    EXPECT_EQ(SetPaletteEntries(pal, 1, 3, red), 1u) << "limited to the palette's entries";
    EXPECT_EQ(SetPaletteEntries(pal, 2, 1, red), 0u);
    EXPECT_EQ(SetPixel(&t.dc, 1, 0, PALETTERGB(255, 0, 0)), RGB(255, 0, 0));
    EXPECT_EQ(t.pixels.GetRaw(1, 0), 1u);
    EXPECT_EQ(GetPixel(&t.dc, 1, 0), RGB(255, 0, 0));
    // The stock palette is shared, so writing to it is refused with 0.
    EXPECT_EQ(SetPaletteEntries(GetStockObject(DEFAULT_PALETTE), 0, 1, red), 0u);
    // Releases pal, which could not be deleted while selected. With the default palette in place
    // there is nothing to realize and the answer is 0.
    SelectPalette(&t.dc, GetStockObject(DEFAULT_PALETTE), FALSE);
    EXPECT_EQ(RealizePalette(&t.dc), 0u);
    DeleteObject(pal);
}

TEST_F(Gdi, CreatePaletteRefusesBadCountsAndInjectedFaults) {
    LOGPALETTE lp = MakeLogPalette({RGB(1, 1, 1)});
    // An arbitrary version, to show that the value is carried into the object unchecked.
    lp.palVersion = 0x1234;
    HPALETTE pal = CreatePalette(&lp);
    ASSERT_NE(pal, nullptr);
    WORD count = 0;
    // For a palette GetObjectA yields a WORD with the number of entries, so two bytes are written.
    EXPECT_EQ(GetObjectA(pal, sizeof count, &count), 2);
    EXPECT_EQ(count, 1);
    // The handle is the object's address under another type, which is what allows the cast.
    EXPECT_EQ(static_cast<gdi::PaletteObject*>(pal)->version, 0x1234);
    DeleteObject(pal);
    // 0 and 257 lie just outside the accepted range of 1 to 256.
    lp.palNumEntries = 0;
    EXPECT_EQ(CreatePalette(&lp), nullptr);
    lp.palNumEntries = 257;
    EXPECT_EQ(CreatePalette(&lp), nullptr);
    EXPECT_EQ(CreatePalette(nullptr), nullptr);
    // 256 is the largest valid count. The first call fails through the fault alone, as the second
    // one with the same input succeeds, which also shows that the fault fires once.
    lp.palNumEntries = 256;
    faults::Inject(faults::Op::GdiCreatePalette, E_FAIL);
    EXPECT_EQ(CreatePalette(&lp), nullptr);
    pal = CreatePalette(&lp);
    EXPECT_NE(pal, nullptr);
    DeleteObject(pal);
}

// ---- FillRect

TEST_F(Gdi, FillRectLeavesRightAndBottomEdgesAndClips) {
    // Each depth has its own way of storing a pixel, so the edges are checked for all four.
    for (int bits : {8, 16, 24, 32}) {
        Target t(6, 5, bits);
        HBRUSH brush = CreateSolidBrush(PALETTERGB(255, 255, 255));
        const RECT r{1, 2, 4, 4};
        EXPECT_EQ(FillRect(&t.dc, &r, brush), 1);
        // Clipped to the single pixel 0, 0, and this clipped rectangle is what must be reported.
        const RECT beyond{-5, -5, 1, 1};
        EXPECT_EQ(FillRect(&t.dc, &beyond, GetStockObject(WHITE_BRUSH)), 1);
        // Left equals right, so there is nothing to fill. That still counts as success, but it
        // must not be reported.
        const RECT empty{3, 3, 3, 9};
        EXPECT_EQ(FillRect(&t.dc, &empty, brush), 1);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                const bool in = (x >= 1 && x < 4 && y >= 2 && y < 4) || (x == 0 && y == 0);
                EXPECT_EQ(GetPixel(&t.dc, x, y), in ? RGB(255, 255, 255) : RGB(0, 0, 0))
                    << bits << " bits at " << x << "," << y;
            }
        }
        ASSERT_EQ(t.drawn.size(), 2u);
        EXPECT_EQ(t.drawn[0], r);
        EXPECT_EQ(t.drawn[1], (RECT{0, 0, 1, 1}));
        DeleteObject(brush);
    }
}

TEST_F(Gdi, FillRectNeedsABrushAndATarget) {
    Target t(2, 2, 32);
    const RECT r{0, 0, 2, 2};
    EXPECT_EQ(FillRect(&t.dc, &r, nullptr), 0);
    EXPECT_EQ(FillRect(&t.dc, nullptr, GetStockObject(BLACK_BRUSH)), 0);
    // The memory DC has no bitmap yet and so no pixels to fill, which is a failure and not an
    // empty success.
    HDC m = CreateCompatibleDC(&t.dc);
    EXPECT_EQ(FillRect(m, &r, GetStockObject(BLACK_BRUSH)), 0);
    DeleteDC(m);
    const struct {
        int which;
        COLORREF colour;
    } stock[] = {{WHITE_BRUSH, RGB(255, 255, 255)},
                 {LTGRAY_BRUSH, RGB(192, 192, 192)},
                 {GRAY_BRUSH, RGB(128, 128, 128)},
                 {DKGRAY_BRUSH, RGB(64, 64, 64)},
                 {BLACK_BRUSH, RGB(0, 0, 0)}};
    // Each brush paints over the one before, and 1, 1 is the last pixel inside the rectangle.
    for (const auto& s : stock) {
        EXPECT_EQ(FillRect(&t.dc, &r, GetStockObject(s.which)), 1);
        EXPECT_EQ(GetPixel(&t.dc, 1, 1), s.colour);
    }
}

// ---- Objects

TEST_F(Gdi, SelectObjectAnswersWhatWasSelectedAndKeepsABitmapInOneDC) {
    Target screen(4, 4, 32);
    HDC a = CreateCompatibleDC(&screen.dc);
    HDC b = CreateCompatibleDC(&screen.dc);
    HBITMAP bm = CreateCompatibleBitmap(&screen.dc, 3, 2);
    HBITMAP other = CreateCompatibleBitmap(&screen.dc, 1, 1);
    ASSERT_NE(bm, nullptr);

    HGDIOBJ standIn = SelectObject(a, bm);
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(SelectObject(a, bm), bm) << "selecting it again changes nothing";
    EXPECT_EQ(SelectObject(b, bm), nullptr) << "held by another DC";
    EXPECT_EQ(SelectObject(&screen.dc, other), nullptr) << "not a memory DC";
    EXPECT_FALSE(DeleteObject(bm)) << "still selected";
    // The write goes into bm through a. Reading it back through b further down shows that the
    // pixels belong to the bitmap and not to the DC.
    EXPECT_EQ(SetPixel(a, 2, 1, RGB(5, 6, 7)), RGB(5, 6, 7));
    // Selecting another bitmap releases bm, and only then may b take it.
    EXPECT_EQ(SelectObject(a, other), bm);
    EXPECT_EQ(SelectObject(b, bm), standIn);
    EXPECT_EQ(GetPixel(b, 2, 1), RGB(5, 6, 7));
    EXPECT_EQ(SelectObject(b, standIn), bm);
    EXPECT_EQ(GetPixel(b, 2, 1), CLR_INVALID) << "the stand-in holds no pixels";
    EXPECT_TRUE(DeleteObject(bm));
    // The object is gone at this point, so the call has to recognise a dead handle without reading
    // through it.
    EXPECT_FALSE(DeleteObject(bm)) << "already gone";
    EXPECT_EQ(SelectObject(b, bm), nullptr) << "a stale handle is refused";

    // other is still selected in a. Deleting a releases it but does not delete it, so the second
    // attempt succeeds.
    EXPECT_FALSE(DeleteObject(other));
    EXPECT_TRUE(DeleteDC(a)) << "gives back its bitmap";
    EXPECT_FALSE(DeleteDC(a));
    EXPECT_TRUE(DeleteObject(other));
    EXPECT_FALSE(DeleteDC(&screen.dc)) << "not a memory DC";
    EXPECT_TRUE(DeleteDC(b));
}

TEST_F(Gdi, PalettesSelectedAnywhereAreKeptUntilGivenBack) {
    LOGPALETTE lp = MakeLogPalette({RGB(0, 0, 0)});
    HPALETTE pal = CreatePalette(&lp);
    HDC m = CreateCompatibleDC(nullptr);
    // SelectObject takes palettes too and then answers the previous palette, not a bitmap.
    EXPECT_EQ(SelectObject(m, pal), GetStockObject(DEFAULT_PALETTE));
    EXPECT_FALSE(DeleteObject(pal));
    DeleteDC(m);
    {
        // The inner scope ends the life of the DC. DeleteDC refuses a DC that is not a memory DC,
        // so here the destructor has to release the palette.
        Target t(1, 1, 8);
        SelectPalette(&t.dc, pal, TRUE);
        EXPECT_FALSE(DeleteObject(pal));
    }
    EXPECT_TRUE(DeleteObject(pal)) << "a destroyed DC gives back its palette";
}

// Deleting a stock object reports success but does nothing. The fill at the end proves that the
// white brush still works after its deletion.
TEST_F(Gdi, StockObjectsSurviveDeleteObject) {
    for (int which :
         {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH, DEFAULT_PALETTE}) {
        HGDIOBJ o = GetStockObject(which);
        ASSERT_NE(o, nullptr) << which;
        EXPECT_EQ(GetStockObject(which), o);
        EXPECT_TRUE(DeleteObject(o));
    }
    Target t(1, 1, 32);
    const RECT r{0, 0, 1, 1};
    EXPECT_EQ(FillRect(&t.dc, &r, GetStockObject(WHITE_BRUSH)), 1);
    EXPECT_EQ(GetPixel(&t.dc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetStockObject(99), nullptr);
    EXPECT_FALSE(DeleteObject(nullptr));
}

TEST_F(Gdi, CompatibleBitmapsTakeTheTargetsFormat) {
    auto palette = MakePalette({RGB(0, 0, 0), RGB(0, 255, 0)});
    Target surface(8, 8, 8, palette);
    HBITMAP bm = CreateCompatibleBitmap(&surface.dc, 5, 3);
    ASSERT_NE(bm, nullptr);
    // A bitmap handle is the address of a gdi::Bitmap, so the cast reaches its buffer directly.
    auto* bitmap = static_cast<gdi::Bitmap*>(bm);
    EXPECT_EQ(bitmap->pixels->Bits(), 8);
    // Compares pointers: the bitmap shares the palette object of the surface, so a later change of
    // its entries reaches both.
    EXPECT_EQ(bitmap->pixels->GetPalette(), palette);
    BITMAP info;
    EXPECT_EQ(GetObjectA(bm, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, 5);
    EXPECT_EQ(info.bmHeight, 3);
    // Five one-byte pixels, padded to the next multiple of four.
    EXPECT_EQ(info.bmWidthBytes, 8);
    EXPECT_EQ(info.bmBitsPixel, 8);
    EXPECT_EQ(info.bmPlanes, 1);
    // Without a buffer the call answers the size it would need.
    EXPECT_EQ(GetObjectA(bm, 0, nullptr), int(sizeof info));
    DeleteObject(bm);

    for (int bits : {16, 24, 32}) {
        Target t(2, 2, bits);
        HBITMAP b = CreateCompatibleBitmap(&t.dc, 1, 1);
        EXPECT_EQ(static_cast<gdi::Bitmap*>(b)->pixels->Bits(), bits);
        HDC m = CreateCompatibleDC(&t.dc);
        EXPECT_EQ(GetDeviceCaps(m, BITSPIXEL), bits);
        HBITMAP fromMemory = CreateCompatibleBitmap(m, 1, 1);
        EXPECT_EQ(static_cast<gdi::Bitmap*>(fromMemory)->pixels->Bits(), bits);
        DeleteObject(b);
        DeleteObject(fromMemory);
        DeleteDC(m);
    }
}

TEST_F(Gdi, TheScreenSetsTheDepthOfScreenCompatibleObjects) {
    backend::Headless screen(800, 600, 16);
    backend::Set(&screen);
    HDC m = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(m, BITSPIXEL), 16);
    EXPECT_EQ(GetDeviceCaps(m, HORZRES), 800);
    EXPECT_EQ(GetDeviceCaps(m, VERTRES), 600);
    // A null DC means the screen, here 16 bits deep.
    HBITMAP bm = CreateCompatibleBitmap(nullptr, 2, 2);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(static_cast<gdi::Bitmap*>(bm)->pixels->Bits(), 16);
    HGDIOBJ standIn = SelectObject(m, bm);
    BITMAP info;
    GetObjectA(standIn, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 1);
    EXPECT_EQ(info.bmHeight, 1);
    EXPECT_EQ(info.bmBitsPixel, 1);
    // This order matters: bm is still selected in m, and DeleteObject would refuse it before the
    // DC is gone.
    DeleteDC(m);
    DeleteObject(bm);
}

// Whatever a backend answers, the platform takes a screen it can draw: a depth of one of the four
// formats and sides that fit a window.
TEST_F(Gdi, AnUnusableScreenDepthOrSizeIsTakenAsTheNearestUsableOne) {
    const struct {
        int width, height, bits;
        int horz, vert, taken;
    } cases[] = {
        {800, 600, 15, 800, 600, 32},
        {40000, -5, 0, backend::kMaxScreenSide, 0, 32},
        {640, 480, 24, 640, 480, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        backend::Headless screen(c.width, c.height, c.bits);
        backend::Set(&screen);
        HDC m = CreateCompatibleDC(nullptr);
        EXPECT_EQ(GetDeviceCaps(m, BITSPIXEL), c.taken);
        EXPECT_EQ(GetDeviceCaps(m, HORZRES), c.horz);
        EXPECT_EQ(GetDeviceCaps(m, VERTRES), c.vert);
        HBITMAP bm = CreateCompatibleBitmap(nullptr, 2, 2);
        ASSERT_NE(bm, nullptr);
        EXPECT_EQ(static_cast<gdi::Bitmap*>(bm)->pixels->Bits(), c.taken);
        DeleteObject(bm);
        DeleteDC(m);
    }
    backend::Set(nullptr);
}

TEST_F(Gdi, CreateCompatibleBitmapFailsForFaultsAndImpossibleSizes) {
    Target t(2, 2, 32);
    faults::Inject(faults::Op::CreateCompatibleBitmap, E_FAIL);
    EXPECT_EQ(CreateCompatibleBitmap(&t.dc, 2, 2), nullptr);
    // Zero and negative sides, a product of 2^60 that overflows 32-bit arithmetic, and 10^10
    // pixels, which is simply too much. The valid size afterwards shows that the injected fault
    // was used up by the first call.
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 5}, {1 << 30, 1 << 30}, {100000, 100000}}) {
        EXPECT_EQ(CreateCompatibleBitmap(&t.dc, w, h), nullptr) << w << "x" << h;
    }
    HBITMAP ok = CreateCompatibleBitmap(&t.dc, 2, 2);
    EXPECT_NE(ok, nullptr);
    DeleteObject(ok);
    faults::Inject(faults::Op::CreateCompatibleDC, E_FAIL);
    EXPECT_EQ(CreateCompatibleDC(&t.dc), nullptr);
}

TEST_F(Gdi, DeviceCaps) {
    backend::Headless screen(1024, 768, 32);
    backend::Set(&screen);
    // Two depths on a 32-bit screen: the colour figures must come from the DC, while the
    // resolution comes from the screen and not from the 2 x 2 buffers.
    Target eight(2, 2, 8), deep(2, 2, 24);
    EXPECT_EQ(GetDeviceCaps(&eight.dc, BITSPIXEL), 8);
    EXPECT_EQ(GetDeviceCaps(&eight.dc, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(&eight.dc, SIZEPALETTE), 256);
    EXPECT_EQ(GetDeviceCaps(&eight.dc, NUMCOLORS), 256);
    EXPECT_TRUE(GetDeviceCaps(&eight.dc, RASTERCAPS) & RC_PALETTE);
    EXPECT_TRUE(GetDeviceCaps(&eight.dc, RASTERCAPS) & RC_STRETCHDIB);
    EXPECT_EQ(GetDeviceCaps(&deep.dc, BITSPIXEL), 24);
    EXPECT_EQ(GetDeviceCaps(&deep.dc, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(&deep.dc, SIZEPALETTE), 0);
    // There are more colours than a palette could list, which is answered with -1.
    EXPECT_EQ(GetDeviceCaps(&deep.dc, NUMCOLORS), -1);
    EXPECT_FALSE(GetDeviceCaps(&deep.dc, RASTERCAPS) & RC_PALETTE);
    EXPECT_EQ(GetDeviceCaps(&deep.dc, HORZRES), 1024);
    EXPECT_EQ(GetDeviceCaps(&deep.dc, VERTRES), 768);
    EXPECT_EQ(GetDeviceCaps(nullptr, BITSPIXEL), 0);
}

// ---- BitBlt, StretchBlt

// Fills a target with distinct colours: pixel x, y gets RGB(10 * x + 1, 10 * y + 1, 7).
void Paint(Target& t) {
    // Puts the pixels into the buffer directly, so nothing appears in drawn and the copies are the
    // only thing reported. The colours stay distinct up to 25 in x and y, where 10 * 25 + 1 is
    // 251.
    for (int y = 0; y < t.pixels.Height(); ++y) {
        for (int x = 0; x < t.pixels.Width(); ++x)
            t.pixels.Put(x, y, RGB(10 * x + 1, 10 * y + 1, 7));
    }
}
// Has to match the formula in Paint. Blue is 7, so a copied pixel is never mistaken for an
// untouched zero. It holds only at 24 and 32 bits, as lower depths would round the colour.
COLORREF Painted(int x, int y) {
    return RGB(10 * x + 1, 10 * y + 1, 7);
}

TEST_F(Gdi, BitBltCopiesTheOverlapOfBothAndReportsIt) {
    Target src(4, 3, 32), dst(5, 5, 32);
    Paint(src);
    EXPECT_TRUE(BitBlt(&dst.dc, 3, -1, 10, 10, &src.dc, -1, 0, SRCCOPY));
    // Destination x 3 would take source x -1, which does not exist; x 4 takes source x 0, and
    // x 5 on is outside. Row -1 is outside: destination y 0..1 takes source y 1..2.
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            const bool in = x >= 4 && y <= 1;
            EXPECT_EQ(GetPixel(&dst.dc, x, y), in ? Painted(x - 4, y + 1) : 0u) << x << "," << y;
        }
    }
    ASSERT_EQ(dst.drawn.size(), 1u);
    EXPECT_EQ(dst.drawn[0], (RECT{4, 0, 5, 2}));
    // A raster operation other than SRCCOPY is refused.
    EXPECT_FALSE(BitBlt(&dst.dc, 0, 0, 1, 1, &src.dc, 0, 0, 0x00EE0086));
    // The source pixel lies outside the buffer. That is a success without effect, so the number of
    // reports stays at one.
    EXPECT_TRUE(BitBlt(&dst.dc, 0, 0, 1, 1, &src.dc, 9, 9, SRCCOPY)) << "nothing to copy";
    EXPECT_EQ(dst.drawn.size(), 1u);
}

// Covers all 16 pairs of depths. The colours have only 0 and 255 as components, which each of the
// formats stores exactly, so they must come out unchanged.
TEST_F(Gdi, BitBltConvertsBetweenFormats) {
    const int formats[] = {8, 16, 24, 32};
    for (int from : formats) {
        for (int to : formats) {
            Target src(3, 2, from), dst(3, 2, to);
            const COLORREF colours[] = {RGB(255, 255, 255), RGB(0, 0, 0),   RGB(255, 0, 0),
                                        RGB(0, 255, 0),     RGB(0, 0, 255), RGB(255, 0, 255)};
            for (int i = 0; i < 6; ++i)
                SetPixel(&src.dc, i % 3, i / 3, colours[i]);
            EXPECT_TRUE(BitBlt(&dst.dc, 0, 0, 3, 2, &src.dc, 0, 0, SRCCOPY));
            for (int i = 0; i < 6; ++i) {
                EXPECT_EQ(GetPixel(&dst.dc, i % 3, i / 3), colours[i]) << from << " to " << to;
            }
        }
    }
}

// Equal colours decide, not the same palette object: same is a separate object with the contents
// of a, and its copy keeps the indices. Under other, red moves from 1 to 2 and green from 2 to 0.
TEST_F(Gdi, EightBitCopiesKeepIndicesOnlyForTheSameColours) {
    auto a = MakePalette({RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0)});
    auto same = MakePalette({RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0)});
    auto other = MakePalette({RGB(0, 255, 0), RGB(0, 0, 0), RGB(255, 0, 0)});
    Target src(2, 1, 8, a);
    // Writes the indices themselves, without matching a colour.
    src.pixels.PutRaw(0, 0, 1);
    src.pixels.PutRaw(1, 0, 2);
    Target raw(2, 1, 8, same), converted(2, 1, 8, other);
    BitBlt(&raw.dc, 0, 0, 2, 1, &src.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(raw.pixels.GetRaw(0, 0), 1u);
    EXPECT_EQ(raw.pixels.GetRaw(1, 0), 2u);
    BitBlt(&converted.dc, 0, 0, 2, 1, &src.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(converted.pixels.GetRaw(0, 0), 2u);
    EXPECT_EQ(converted.pixels.GetRaw(1, 0), 0u);
}

TEST_F(Gdi, BitBltWithinOneBufferHandlesOverlap) {
    // Shifts in both directions on each axis. Copying rows from the top down while moving down
    // would read rows that were already overwritten, and moving up has the same problem from the
    // bottom.
    for (auto [dx, dy] : {std::pair{1, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 0}, {0, -1}}) {
        Target t(5, 5, 24);
        Paint(t);
        // A second DC on the same buffer, so the overlap has to be noticed by the pixels and not
        // by comparing DCs.
        gdi::DeviceContext other;
        other.target = &t.pixels;
        // The 3 x 3 block from 1, 1 moves by one at most and so stays inside the 5 x 5 buffer.
        // Nothing is clipped.
        EXPECT_TRUE(BitBlt(&t.dc, 1 + dx, 1 + dy, 3, 3, &other, 1, 1, SRCCOPY));
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(GetPixel(&t.dc, 1 + dx + x, 1 + dy + y), Painted(1 + x, 1 + y))
                    << dx << "," << dy;
            }
        }
    }
}

TEST_F(Gdi, StretchBltTakesTheSourcePixelUnderEachCentre) {
    Target src(4, 4, 32);
    Paint(src);
    Target up(8, 8, 32);
    EXPECT_TRUE(StretchBlt(&up.dc, 0, 0, 8, 8, &src.dc, 0, 0, 4, 4, SRCCOPY));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(GetPixel(&up.dc, x, y), Painted(x / 2, y / 2));
    }
    // Halving takes the centres 0.5 and 1.5 times two, which are 1 and 3, so source pixels 1 and 3
    // are used and not 0 and 2.
    Target down(2, 2, 32);
    EXPECT_TRUE(StretchBlt(&down.dc, 0, 0, 2, 2, &src.dc, 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(GetPixel(&down.dc, 0, 0), Painted(1, 1));
    EXPECT_EQ(GetPixel(&down.dc, 1, 0), Painted(3, 1));
    EXPECT_EQ(GetPixel(&down.dc, 1, 1), Painted(3, 3));
    Target odd(3, 1, 32);
    // Two source pixels over three: the centres fall at 1/3, 1 and 5/3, which gives source pixels
    // 0, 1 and 1, and with the offset of 1 these are 1, 2 and 2.
    EXPECT_TRUE(StretchBlt(&odd.dc, 0, 0, 3, 1, &src.dc, 1, 2, 2, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(&odd.dc, 0, 0), Painted(1, 2));
    EXPECT_EQ(GetPixel(&odd.dc, 1, 0), Painted(2, 2)); // centre 1.5 of 2: the second
    EXPECT_EQ(GetPixel(&odd.dc, 2, 0), Painted(2, 2));
    // A negative size does not mirror the picture here. It is refused, as is a size of zero.
    EXPECT_FALSE(StretchBlt(&odd.dc, 0, 0, -3, 1, &src.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_FALSE(StretchBlt(&odd.dc, 0, 0, 3, 1, &src.dc, 0, 0, 0, 1, SRCCOPY));
}

TEST_F(Gdi, StretchBltLeavesWhatMapsOutsideTheSourceAndClipsTheDestination) {
    Target src(2, 2, 32);
    Paint(src);
    Target dst(4, 4, 32);
    // Source x -1..2 over destination x -2..5: two destination pixels per source pixel; the
    // pixels of source x -1 and 2 do not exist, and destination x -2, -1 and 4, 5 do not either.
    EXPECT_TRUE(StretchBlt(&dst.dc, -2, 0, 8, 4, &src.dc, -1, 0, 4, 2, SRCCOPY));
    // The scale is that of the whole rectangle, not of its visible part. Destination 0 is the
    // third of eight columns, with its centre at 2.5 * 4 / 8 = 1.25, so it takes the second source
    // column, which is x 0.
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(GetPixel(&dst.dc, 0, y), Painted(0, y / 2));
        EXPECT_EQ(GetPixel(&dst.dc, 1, y), Painted(0, y / 2));
        EXPECT_EQ(GetPixel(&dst.dc, 2, y), Painted(1, y / 2));
        EXPECT_EQ(GetPixel(&dst.dc, 3, y), Painted(1, y / 2));
    }
    Target narrow(6, 1, 32);
    // Three source columns from -1 on over six pixels: 0 and 1 map to the missing column and keep
    // their zeros, so the report starts at 2.
    EXPECT_TRUE(StretchBlt(&narrow.dc, 0, 0, 6, 1, &src.dc, -1, 0, 3, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(&narrow.dc, 1, 0), 0u);
    EXPECT_EQ(GetPixel(&narrow.dc, 2, 0), Painted(0, 0));
    EXPECT_EQ(GetPixel(&narrow.dc, 5, 0), Painted(1, 0));
    ASSERT_EQ(narrow.drawn.size(), 1u);
    EXPECT_EQ(narrow.drawn[0], (RECT{2, 0, 6, 1}));
}

// An 8-bit bitmap with its own palette lands in an 8-bit surface with another one.
TEST_F(Gdi, StretchBltConvertsThroughBothPalettes) {
    auto image = MakePalette({RGB(250, 250, 250), RGB(200, 10, 10), RGB(10, 10, 200)});
    auto surface = MakePalette({RGB(0, 0, 0), RGB(0, 0, 255), RGB(255, 0, 0), RGB(255, 255, 255)});
    // Built directly, because CreateCompatibleBitmap would give the bitmap the format and palette
    // of a DC.
    HBITMAP bm = gdi::CreateBitmapObject(std::make_shared<px::PixelBuffer>(3, 1, 8, image));
    auto* pixels = static_cast<gdi::Bitmap*>(bm)->pixels.get();
    for (int i = 0; i < 3; ++i)
        pixels->PutRaw(i, 0, DWORD(i));
    HDC m = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(m, bm);
    Target dst(6, 2, 8, surface);
    EXPECT_TRUE(StretchBlt(&dst.dc, 0, 0, 6, 2, m, 0, 0, 3, 1, SRCCOPY));
    // Near-white goes to entry 3, the dark red to 2 and the dark blue to 1, each twice as wide.
    // Both rows come from the single source row.
    const DWORD want[] = {3, 3, 2, 2, 1, 1};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(dst.pixels.GetRaw(x, 0), want[x]) << x;
        EXPECT_EQ(dst.pixels.GetRaw(x, 1), want[x]) << x;
    }
    SelectObject(m, old);
    DeleteDC(m);
    DeleteObject(bm);
}

// ---- StretchDIBits

// A 3 x 2 picture: top row red, green, blue; bottom row white, black, grey.
const COLORREF kPicture[2][3] = {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)},
                                 {RGB(255, 255, 255), RGB(0, 0, 0), RGB(128, 128, 128)}};

// y counts from the top of the picture in both row orders. Up to 8 bits the pixel function yields
// a table index, above that a colour.
test::DibSpec PictureSpec(int bits, int header, bool topDown) {
    test::DibSpec s;
    s.width = 3;
    s.height = 2;
    s.bits = bits;
    s.header = header;
    s.topDown = topDown;
    if (bits <= 8) {
        // Index i of the table holds colour i of the picture, read row by row.
        s.colours = {kPicture[0][0], kPicture[0][1], kPicture[0][2],
                     kPicture[1][0], kPicture[1][1], kPicture[1][2]};
        // A one-bit table holds two colours, so the picture is replaced by a chequerboard of red
        // and green, with index (x + y) % 2.
        if (bits == 1) s.colours = {kPicture[0][0], kPicture[0][1]};
        s.pixel = [bits](int x, int y) { return DWORD(bits == 1 ? (x + y) % 2 : y * 3 + x); };
    } else {
        s.pixel = [](int x, int y) { return DWORD(kPicture[y][x]); };
    }
    return s;
}

// The colour expected at a place of the picture. The one-bit case has to follow the same
// chequerboard as PictureSpec.
COLORREF PictureAt(int bits, int x, int y) {
    return bits == 1 ? kPicture[0][(x + y) % 2] : kPicture[y][x];
}

struct DibCase {
    // header is the size of the header in bytes: 12 for the old core header, 40 for the usual one,
    // 108 for version 4. The core header has no negative height and so cannot be top-down, which
    // is why its cases are all bottom-up.
    int bits, header;
    bool topDown;
};

class DibBits : public Gdi, public ::testing::WithParamInterface<DibCase> {};

TEST_P(DibBits, EveryDepthHeaderAndRowOrderPaintsThePicture) {
    const DibCase& c = GetParam();
    const test::DibSpec spec = PictureSpec(c.bits, c.header, c.topDown);
    const std::string dib = test::PackedDib(spec);
    const void* bits = dib.data() + test::DibRowsOffset(spec);
    Target t(6, 4, 32);
    // The answer is the number of source rows used, 2, and not the 4 destination rows. The last
    // argument tells how many bytes of rows may be read.
    EXPECT_EQ(StretchDIBits(&t.dc, 0, 0, 6, 4, 0, 0, 3, 2, bits, dib.data(), DIB_RGB_COLORS,
                            SRCCOPY, test::DibRowBytes(spec)),
              2);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(GetPixel(&t.dc, x, y), PictureAt(c.bits, x / 2, y / 2)) << x << "," << y;
        }
    }
    ASSERT_EQ(t.drawn.size(), 1u);
    EXPECT_EQ(t.drawn[0], (RECT{0, 0, 6, 4}));
}

INSTANTIATE_TEST_SUITE_P(All, DibBits,
                         ::testing::Values(DibCase{1, 40, false}, DibCase{4, 40, false},
                                           DibCase{8, 40, false}, DibCase{24, 40, false},
                                           DibCase{1, 40, true}, DibCase{4, 40, true},
                                           DibCase{8, 40, true}, DibCase{24, 40, true},
                                           DibCase{8, 12, false}, DibCase{24, 12, false},
                                           DibCase{4, 12, false}, DibCase{8, 108, true}));

TEST_F(Gdi, StretchDIBitsSourceRowsCountFromTheFirstRowInMemory) {
    for (bool topDown : {false, true}) {
        const test::DibSpec spec = PictureSpec(24, 40, topDown);
        const std::string dib = test::PackedDib(spec);
        const void* bits = dib.data() + test::DibRowsOffset(spec);
        Target t(3, 1, 32);
        // Row 0 in memory: the bottom row of a bottom-up DIB, the top row of a top-down one.
        EXPECT_EQ(
            StretchDIBits(&t.dc, 0, 0, 3, 1, 0, 0, 3, 1, bits, dib.data(), DIB_RGB_COLORS, SRCCOPY),
            1);
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(GetPixel(&t.dc, x, 0), kPicture[topDown ? 0 : 1][x]);
        // A rectangle hanging over the image: only the rows inside count.
        Target big(3, 4, 32);
        // Rows 1 to 4 are asked for and the image has rows 0 and 1, so one counts.
        EXPECT_EQ(StretchDIBits(&big.dc, 0, 0, 3, 4, 0, 1, 3, 4, bits, dib.data(), DIB_RGB_COLORS,
                                SRCCOPY),
                  1);
    }
}

TEST_F(Gdi, StretchDIBitsMatchesColoursToTheTargetsPalette) {
    const test::DibSpec spec = PictureSpec(8, 40, false);
    const std::string dib = test::PackedDib(spec);
    auto palette = MakePalette({RGB(0, 0, 0), RGB(250, 250, 250), RGB(240, 10, 10),
                                RGB(10, 240, 10), RGB(10, 10, 240), RGB(120, 120, 120)});
    Target t(3, 2, 8, palette);
    StretchDIBits(&t.dc, 0, 0, 3, 2, 0, 0, 3, 2, dib.data() + test::DibRowsOffset(spec), dib.data(),
                  DIB_RGB_COLORS, SRCCOPY);
    // Indices of the nearest entries, in picture order: red, green and blue go to 2, 3 and 4,
    // white to 1, black to 0 and grey 128 to the 120 of entry 5.
    const DWORD want[2][3] = {{2, 3, 4}, {1, 0, 5}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(t.pixels.GetRaw(x, y), want[y][x]);
    }
}

// Damages one thing at a time in a DIB that is otherwise valid. The last call shows that the
// intact one paints with exactly need bytes, so each refusal comes from the damage.
TEST_F(Gdi, StretchDIBitsRefusesWhatItCannotReadSafely) {
    test::DibSpec spec = PictureSpec(8, 40, false);
    std::string dib = test::PackedDib(spec);
    const char* bits = dib.data() + test::DibRowsOffset(spec);
    const std::size_t need = test::DibRowBytes(spec);
    Target t(3, 2, 32);
    // Only the header, the size and the usage vary. The rows always come from the intact DIB.
    auto call = [&](const void* info, std::size_t size, UINT usage = DIB_RGB_COLORS) {
        return StretchDIBits(&t.dc, 0, 0, 3, 2, 0, 0, 3, 2, bits, info, usage, SRCCOPY, size);
    };
    EXPECT_EQ(call(dib.data(), need - 1), 0);
    EXPECT_EQ(call(dib.data(), need, 1), 0) << "palette indices are not supported";
    // biSizeImage bounds the rows when no size is given.
    std::string declared = dib;
    // One byte less than the rows take, written into the header field at offset 20.
    const DWORD small = DWORD(need - 1);
    std::memcpy(&declared[20], &small, 4);
    EXPECT_EQ(StretchDIBits(&t.dc, 0, 0, 3, 2, 0, 0, 3, 2, bits, declared.data(), DIB_RGB_COLORS,
                            SRCCOPY),
              0);
    // Offsets count from the start of the header. A two-byte field takes the low half of the
    // value, which comes first in memory on a little-endian machine.
    const struct {
        std::size_t offset;
        DWORD value;
        int bytes;
    } broken[] = {
        {0, 20, 4},      // header size
        {0, 4000, 4},    // header size
        {14, 16, 2},     // bit count
        {14, 32, 2},     // bit count
        {16, 1, 4},      // compression
        {32, 300, 4},    // colours
        {4, 0, 4},       // width
        {8, 0, 4},       // height
        {4, 0x10000, 4}, // width: 65536 x 2048 is beyond the limit
    };
    for (const auto& b : broken) {
        // A new copy each time, so that damage does not add up.
        std::string bad = dib;
        std::memcpy(&bad[b.offset], &b.value, std::size_t(b.bytes));
        // The width alone would not exceed the limit, so the height is raised along with it.
        if (b.offset == 4 && b.value == 0x10000) {
            const LONG h = 2048;
            std::memcpy(&bad[8], &h, 4);
        }
        // The size given is unlimited, so too few bytes cannot be the reason for the refusal.
        EXPECT_EQ(call(bad.data(), SIZE_MAX), 0) << b.offset << "=" << b.value;
    }
    // None of the refused calls may have reported any drawing.
    EXPECT_TRUE(t.drawn.empty());
    EXPECT_EQ(call(dib.data(), need), 2);
}

} // namespace
