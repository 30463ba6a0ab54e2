// The platform's bulk pixel paths against pixel-by-pixel work: keyed copies, fills, row writes,
// the present's changed rectangle, the headless conversion and the reuse of surface DCs.
#include "platform/Platform.h"
#include "platform/backends/Backend.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/DDraw.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Rect.h"
#include "platform/system/Clock.h"
#include "tests/support/FlipChain.h"
#include "tests/support/SurfaceRig.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Outside the unnamed namespace because googletest finds it by argument-dependent lookup in the
// namespace of RECT, the global one. With it a failed comparison prints the four edges instead of
// raw bytes.
void PrintTo(const RECT& r, std::ostream* os) {
    *os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

constexpr int kDepths[] = {8, 16, 24, 32};

// A fixed sequence of numbers, the same on every run.
class Sequence {
  public:
    // A linear congruential step that wraps at 32 bits. The low bits of such a state repeat after
    // short periods, so they are dropped; the result therefore has 24 bits, and callers that need
    // a top byte shift a second number into it.
    std::uint32_t Next() {
        state_ = state_ * 1103515245u + 12345u;
        return state_ >> 8;
    }
    // Gives 0 to n - 1. n must be above zero, as it is the divisor.
    int Below(int n) { return int(Next() % std::uint32_t(n)); }

  private:
    // Every Sequence starts from the same state, so one made inside a loop over depths gives each
    // depth the same numbers.
    std::uint32_t state_ = 2024;
};

// Raw values that use every bit a pixel of the format has, the unused top byte of 32-bit pixels
// included.
DWORD RawBits(int bits) {
    // Shifting a 32-bit value by 32 is undefined, so that depth has its own branch; 16 bits give
    // 0xFFFF.
    return bits == 32 ? 0xFFFFFFFFu : (DWORD(1) << bits) - 1;
}

// The headless screen, also recording the rectangles it is asked to show.
class RecordingScreen : public backend::Headless {
  public:
    using Headless::Headless;
    // Forwards to the headless screen after recording, so that Screen() still shows the picture.
    void Present(const px::PixelBuffer& front, const RECT& changed) override {
        presents.push_back(changed);
        Headless::Present(front, changed);
    }
    // Grows over the whole test, Restart included, since the screen is a member of the fixture.
    // Tests look at the last entry or compare sizes before and after.
    std::vector<RECT> presents;
};

class BulkTest : public ::testing::Test {
  public:
    void SetUp() override { ASSERT_EQ(test::StartDirectDraw(screen, &dd), DD_OK); }
    void TearDown() override {
        for (IDirectDrawSurface* s : offscreen)
            s->Release();
        offscreen.clear();
        for (IDirectDrawSurface** s : {&back, &front})
            if (*s) std::exchange(*s, nullptr)->Release();
        if (palette) std::exchange(palette, nullptr)->Release();
        if (dd) std::exchange(dd, nullptr)->Release();
        backend::Set(nullptr);
        platform::Reset();
    }
    // Each depth on a display of its own.
    void Restart() {
        TearDown();
        SetUp();
    }

    void TakeDisplay(int width, int height, int bits) {
        ASSERT_EQ(test::TakeFlipChain(dd, width, height, bits, &front, &back), DD_OK);
        if (bits == 8) {
            std::array<PALETTEENTRY, 256> entries;
            for (int i = 0; i < 256; ++i)
                entries[std::size_t(i)] = PALETTEENTRY{BYTE(i), BYTE(i * 7), BYTE(255 - i), 0};
            ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT, entries.data(), &palette, nullptr), DD_OK);
            ASSERT_EQ(front->SetPalette(palette), DD_OK);
        }
    }
    IDirectDrawSurface* Offscreen(int width, int height) {
        IDirectDrawSurface* s = nullptr;
        EXPECT_EQ(test::CreatePlainSurface(dd, width, height, &s), DD_OK);
        if (s) offscreen.push_back(s);
        return s;
    }
    // What the headless screen shows, pixel by pixel from the front surface's colours.
    backend::Headless::Pixels FrontAsScreen() const {
        const px::PixelBuffer& p = *front->pixels;
        backend::Headless::Pixels out;
        for (int y = 0; y < p.Height(); ++y)
            for (int x = 0; x < p.Width(); ++x) {
                const COLORREF c = p.Decode(p.GetRaw(x, y));
                out.push_back(std::uint32_t(GetRValue(c)) << 16 | std::uint32_t(GetGValue(c)) << 8 |
                              GetBValue(c));
            }
        return out;
    }
    RecordingScreen screen{1280, 1024, 32};
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* front = nullptr;
    IDirectDrawSurface* back = nullptr;
    IDirectDrawPalette* palette = nullptr;
    std::vector<IDirectDrawSurface*> offscreen;
};

// ---- Copies and fills -----------------------------------------------------------------------

TEST_F(BulkTest, KeyedCopiesOfWideRowsSkipExactlyTheKeyInEveryDepth) {
    for (int bits : kDepths) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        Restart();
        TakeDisplay(640, 480, bits);
        // Rows of 53 pixels: three blocks of 16 and a tail. Row 0 is all key, row 1 has no key,
        // rows 2 and 3 are key and other colours mixed at random, row 4 is long runs as a
        // sprite's are (16 key, image, 20 key, image to the end); a 32-bit key matches whatever
        // the top byte holds.
        const int w = 53, h = 5;
        // The key is 0x5A at 8 bits, 0x5A5A at 16 and 0x5A5A5A at both 24 and 32, where the top
        // byte is left out.
        const DWORD key = 0x5A5A5A5Au & RawBits(bits) & 0xFFFFFFu;
        IDirectDrawSurface* hand = Offscreen(w, h);
        Sequence seq;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                DWORD v = seq.Next() & RawBits(bits);
                // Columns 0 to 15 and 21 to 40, which leaves 5 columns of image between the runs
                // and 12 after them. Neither the second run nor its end falls on a multiple of 16.
                const bool run = x < 16 || (x >= 21 && x < 41);
                if (y == 0 || ((y == 2 || y == 3) && seq.Below(3) == 0) || (y == 4 && run))
                    v = key | (seq.Next() << 24);
                else if (y == 4 && (v & RawBits(bits) & 0xFFFFFFu) == key)
                    v ^= 1;
                // A random value may happen to be the key. Flipping its lowest bit keeps row 1
                // free of it, as the branch above does for the image parts of row 4.
                if ((v & RawBits(bits) & 0xFFFFFFu) == key && y == 1) v ^= 1;
                hand->pixels->PutRaw(x, y, v & RawBits(bits));
            }
        DDCOLORKEY ck{key, key};
        ASSERT_EQ(hand->SetColorKey(DDCKEY_SRCBLT, &ck), DD_OK);
        // Neighbouring pixels of the background differ, so a pixel that was skipped and one that
        // was written from the wrong place can be told apart.
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                back->pixels->PutRaw(x, y, DWORD(x * 31 + y * 17) & RawBits(bits));
        const px::PixelBuffer before = *back->pixels;

        ASSERT_EQ(back->BltFast(7, 9, hand, nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
        // The whole surface is compared, not just the 53 x 5 box, so a block written past either
        // end of a row shows up. The copy starts at column 7, away from any block boundary.
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                DWORD want = before.GetRaw(x, y);
                if (x >= 7 && x < 7 + w && y >= 9 && y < 9 + h) {
                    const DWORD src = hand->pixels->GetRaw(x - 7, y - 9);
                    // The key is compared without the top byte, but a pixel that is copied takes
                    // its raw value whole, top byte included.
                    if ((src & 0xFFFFFFu) != key) want = src;
                }
                ASSERT_EQ(back->pixels->GetRaw(x, y), want) << x << "," << y;
            }
    }
}

TEST(BulkFill, FillRawGivesEveryPixelOfTheRectangleTheValue) {
    Sequence seq;
    for (int bits : kDepths) {
        px::PixelBuffer b(70, 9, bits);
        px::PixelBuffer expected(70, 9, bits);
        for (int i = 0; i < 40; ++i) {
            // The corners run from -5 to 74 and from -2 to 9 on a buffer of 70 x 9, and width and
            // height may be 0. So the rectangles include ones cut at an edge, ones wholly outside
            // and empty ones.
            const int x = seq.Below(80) - 5, y = seq.Below(12) - 2;
            const RECT r{x, y, x + seq.Below(75), y + seq.Below(6)};
            const DWORD v = seq.Next() & RawBits(bits);
            b.FillRaw(r, v);
            // The same fill a pixel at a time, with Contains doing the clipping. The forty fills
            // pile up in both buffers, and the comparison comes after the last.
            for (int py = r.top; py < r.bottom; ++py)
                for (int px = r.left; px < r.right; ++px)
                    if (expected.Contains(px, py)) expected.PutRaw(px, py, v);
        }
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 70; ++x)
                ASSERT_EQ(b.GetRaw(x, y), expected.GetRaw(x, y)) << bits << ": " << x << "," << y;
    }
}

// A DC drawing into a buffer of its own, recording what it reports as drawn.
struct Target {
    explicit Target(int bits) : pixels(40, 3, bits) {
        if (bits == 8) {
            std::array<PALETTEENTRY, 256> e;
            for (int i = 0; i < 256; ++i)
                e[std::size_t(i)] = PALETTEENTRY{BYTE(i * 3), BYTE(i), BYTE(i * 5), 0};
            pixels.SetPalette(std::make_shared<px::Palette>(e.data()));
        }
        // The DC holds the addresses of this object and its pixels, so a Target must stay where it
        // was made; a copy would draw into and report to the first one.
        dc.target = &pixels;
        dc.bitsPixel = bits;
        dc.owner = this;
        // The lambda captures nothing and gets back to its Target through the owner pointer passed
        // with each report.
        dc.onDraw = [](void* owner, const RECT& r) {
            static_cast<Target*>(owner)->drawn.push_back(r);
        };
    }
    px::PixelBuffer pixels;
    gdi::DeviceContext dc;
    std::vector<RECT> drawn;
};

TEST(BulkRow, SetPixelRowWritesWhatSetPixelWritesAndReportsTheSpan) {
    struct Case {
        int x, y, count;
        RECT drawn; // empty: nothing is written
    } cases[] = {
        {0, 1, 40, {0, 1, 40, 2}},
        {3, 0, 33, {3, 0, 36, 1}},
        {-5, 2, 20, {0, 2, 15, 3}},
        {30, 1, 25, {30, 1, 40, 2}},
        {-50, 1, 40, {}},
        {40, 1, 3, {}},
        {5, 3, 10, {}},
        {5, -1, 10, {}},
        {5, 1, 0, {}},
        {5, 1, -4, {}},
        {-2147483647, 0, 100, {}},
        {2, 2, 17, {2, 2, 19, 3}},
    };
    Sequence seq;
    std::vector<COLORREF> colours(100);
    for (COLORREF& c : colours)
        c = seq.Below(4) == 0 ? colours[std::size_t(seq.Below(4))] : seq.Next() | kPaletteRelative;
    for (int bits : kDepths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(bits) + " bits from " + std::to_string(c.x) + "," +
                         std::to_string(c.y));
            Target row(bits), pixelwise(bits);
            gdi::SetPixelRow(&row.dc, c.x, c.y, colours.data(), c.count);
            for (int i = 0; i < c.count; ++i)
                SetPixel(&pixelwise.dc, c.x + i, c.y, colours[std::size_t(i)]);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 40; ++x)
                    ASSERT_EQ(row.pixels.GetRaw(x, y), pixelwise.pixels.GetRaw(x, y)) << x;
            if (IsRectEmpty(&c.drawn)) {
                EXPECT_TRUE(row.drawn.empty());
            } else {
                ASSERT_EQ(row.drawn.size(), 1u);
                EXPECT_EQ(row.drawn[0], c.drawn);
            }
        }
    }
    Target none(32);
    none.dc.target = nullptr;
    gdi::SetPixelRow(&none.dc, 0, 0, colours.data(), 10);
    gdi::SetPixelRow(nullptr, 0, 0, colours.data(), 10);
    EXPECT_TRUE(none.drawn.empty());
}

TEST(BulkCopy, ACopyOfTheSameMeaningReportsOnlyWhatItChangedWhereAsked) {
    for (int bits : kDepths) {
        for (bool changesOnly : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (changesOnly ? " bits, changes only" : " bits"));
            Target src(bits), dst(bits);
            // Both sides use one palette, so equal indices mean equal colours and the copy can be
            // compared by raw value.
            dst.pixels.SetPalette(src.pixels.GetPalette());
            dst.dc.reportChangesOnly = changesOnly;
            Sequence seq;
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 40; ++x)
                    src.pixels.PutRaw(x, y, seq.Next() & RawBits(bits));
            // Into a copy of itself: nothing changes.
            dst.pixels = src.pixels;
            // Set again after the assignment, so that the two sides share the palette whatever the
            // assignment did with it.
            dst.pixels.SetPalette(src.pixels.GetPalette());
            ASSERT_TRUE(BitBlt(&dst.dc, 2, 0, 30, 3, &src.dc, 2, 0, SRCCOPY));
            if (changesOnly) {
                EXPECT_TRUE(dst.drawn.empty());
            } else {
                ASSERT_EQ(dst.drawn.size(), 1u);
                EXPECT_EQ(dst.drawn.back(), (RECT{2, 0, 32, 3}));
            }
            // Two pixels differ: a box around them, or all that was touched.
            dst.pixels.PutRaw(20, 0, dst.pixels.GetRaw(20, 0) ^ 1);
            // Flipping the lowest bit is sure to change the pixel. The two lie at 20, 0 and 9, 2,
            // and as right and bottom are exclusive their box is 9, 0, 21, 3.
            dst.pixels.PutRaw(9, 2, dst.pixels.GetRaw(9, 2) ^ 1);
            dst.drawn.clear();
            ASSERT_TRUE(BitBlt(&dst.dc, 2, 0, 30, 3, &src.dc, 2, 0, SRCCOPY));
            ASSERT_EQ(dst.drawn.size(), 1u);
            const RECT reported = changesOnly ? RECT{9, 0, 21, 3} : RECT{2, 0, 32, 3};
            EXPECT_EQ(dst.drawn.back(), reported);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 40; ++x)
                    ASSERT_EQ(dst.pixels.GetRaw(x, y), src.pixels.GetRaw(x, y)) << x << "," << y;
        }
    }
}

// ---- Presentation ---------------------------------------------------------------------------

// The box of the raw pixels where two buffers of one size differ; empty when they agree.
RECT RawDifferences(const px::PixelBuffer& a, const px::PixelBuffer& b) {
    // Starts inside out, with left and top at the far edges, so the first difference sets all four
    // sides: one at 3, 5 gives 3, 5, 4, 6. Without any difference left stays beyond right and the
    // empty rectangle is returned.
    RECT box{a.Width(), a.Height(), 0, 0};
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetRaw(x, y) != b.GetRaw(x, y))
                box = RECT{std::min<LONG>(box.left, x), std::min<LONG>(box.top, y),
                           std::max<LONG>(box.right, x + 1), std::max<LONG>(box.bottom, y + 1)};
    return box.left < box.right ? box : RECT{};
}

TEST_F(BulkTest, ThePresentedBoxTakesInEveryRowFromTheFirstToTheLastThatDiffer) {
    // The widest row is not always the first or the last, so a search that took the columns from
    // those two rows alone would fail. In the first case column 50 comes from row 20, between rows
    // 10 and 30.
    struct Case {
        std::vector<POINT> changed;
        RECT box;
    } cases[] = {
        {{{100, 10}, {50, 20}, {300, 30}}, {50, 10, 301, 31}}, // wider in the middle, then below
        {{{100, 10}, {300, 30}, {50, 30}}, {50, 10, 301, 31}}, // the last row, both sides
        {{{639, 0}, {0, 479}}, {0, 0, 640, 480}},              // corners
        {{{5, 7}, {6, 7}, {5, 8}}, {5, 7, 7, 9}},              // one small patch
        {{{10, 50}, {20, 50}}, {10, 50, 21, 51}},              // one row
        {{{200, 100}, {201, 300}, {199, 200}}, {199, 100, 202, 301}},
    };
    for (int bits : kDepths) {
        Restart();
        TakeDisplay(640, 480, bits);
        // Two flips show each buffer once before the cases start, so the boxes below come from the
        // cases and not from the first showing of a new display.
        ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
        ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(c.changed.size()));
            DDSURFACEDESC desc;
            // The pixels are written directly in the buffer, past the surface's own methods; the
            // Lock and Unlock around them are what tells the surface that it was written to.
            ASSERT_EQ(back->Lock(nullptr, &desc, 0, nullptr), DD_OK);
            for (POINT p : c.changed)
                back->pixels->PutRaw(p.x, p.y, back->pixels->GetRaw(p.x, p.y) ^ 1);
            ASSERT_EQ(back->Unlock(nullptr), DD_OK);
            ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
            EXPECT_EQ(screen.presents.back(), c.box);
            // The other buffer catches up, so that the next case starts from agreement.
            ASSERT_EQ(back->BltFast(0, 0, front, nullptr, 0), DD_OK);
            // Front and back are equal at this point, so this flip just swaps them.
            ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
        }
    }
}

TEST_F(BulkTest, EachPresentShowsExactlyTheBoxOfWhatChanged) {
    for (int bits : kDepths) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        Restart();
        TakeDisplay(640, 480, bits);
        IDirectDrawSurface* canvas = Offscreen(640, 480);
        ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
        ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
        Sequence seq;
        for (int frame = 0; frame < 60; ++frame) {
            // Scattered pixels, some rewritten with what they hold, and copies from a canvas
            // that changed in a few places or not at all, as a frame's copies mostly are; now and
            // then a copy within the back surface over itself.
            px::PixelBuffer expected = *back->pixels;
            for (int i = 0, n = seq.Below(5); i < n; ++i) {
                const int x = seq.Below(640), y = seq.Below(480);
                const DWORD v =
                    seq.Below(4) == 0 ? back->pixels->GetRaw(x, y) : seq.Next() & RawBits(bits);
                // The value goes into the surface and the model alike. The lock that follows
                // covers this one pixel, so the surface hears of a write even when the value is
                // the one it already held.
                back->pixels->PutRaw(x, y, v);
                expected.PutRaw(x, y, v);
                DDSURFACEDESC desc;
                RECT one{x, y, x + 1, y + 1};
                ASSERT_EQ(back->Lock(&one, &desc, 0, nullptr), DD_OK);
                ASSERT_EQ(back->Unlock(nullptr), DD_OK);
            }
            // Canvas changes around a point, each copied back over a box around it whose rows
            // differ over different columns.
            const int cx = 40 + seq.Below(560), cy = 40 + seq.Below(400);
            for (int i = 0, n = seq.Below(5); i < n; ++i) {
                const int x = cx + seq.Below(41) - 20, y = cy + seq.Below(41) - 20;
                const RECT r{x, y, x + 1 + seq.Below(6), y + 1 + seq.Below(3)};
                canvas->pixels->FillRaw(r, seq.Next() & RawBits(bits));
            }
            for (int i = 0, n = seq.Below(3); i < n; ++i) {
                // The centre lies within 40 to 599 across and 40 to 439 down, and the box reaches
                // at most 34 from it. Even moved by 2 it stays inside 640 x 480, so neither copy
                // nor model needs clipping.
                RECT r{cx - 5 - seq.Below(30), cy - 5 - seq.Below(30), cx + 5 + seq.Below(30),
                       cy + 5 + seq.Below(30)};
                IDirectDrawSurface* from = seq.Below(5) == 0 ? back : canvas;
                const int dx = from == back ? r.left + seq.Below(5) - 2 : r.left;
                const int dy = from == back ? r.top + seq.Below(5) - 2 : r.top;
                // Taken before the copy, because a copy of the back surface over itself must
                // deliver the old pixels; reading them afterwards would give ones already
                // overwritten.
                const px::PixelBuffer source = *from->pixels;
                ASSERT_EQ(back->BltFast(DWORD(dx), DWORD(dy), from, &r, 0), DD_OK);
                for (int v = r.top; v < r.bottom; ++v)
                    for (int u = r.left; u < r.right; ++u)
                        expected.PutRaw(dx + u - r.left, dy + v - r.top, source.GetRaw(u, v));
            }
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x)
                    ASSERT_EQ(back->pixels->GetRaw(x, y), expected.GetRaw(x, y)) << x << "," << y;
            // The flip exchanges the buffers, so what was on show has to be kept first to compare
            // it with the new front.
            const px::PixelBuffer shown = *front->pixels;
            ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
            // The box must fit the real differences, not the area touched: pixels rewritten with
            // their own value do not widen it, and a frame that changed nothing has to present the
            // empty rectangle.
            ASSERT_EQ(screen.presents.back(), RawDifferences(*front->pixels, shown))
                << "frame " << frame;
            // The screen is updated from the presented boxes, so a change left out of one would
            // show here as an old pixel.
            ASSERT_EQ(screen.Screen(), FrontAsScreen()) << "frame " << frame;
        }
    }
}

TEST_F(BulkTest, TheScreenShowsEveryFormatThroughItsColours) {
    for (int bits : kDepths) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        Restart();
        TakeDisplay(640, 480, bits);
        Sequence seq;
        // Raw values with every bit set at random, the unused top byte of 32 bits included; a
        // rectangle of odd width so that rows end between blocks.
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                back->pixels->PutRaw(x, y, seq.Next() ^ (seq.Next() << 16));
        DDSURFACEDESC desc;
        // 637 columns, starting at an odd one, so neither the start nor the length of a row is a
        // multiple of a block.
        RECT part{3, 5, 640, 470};
        ASSERT_EQ(back->Lock(&part, &desc, 0, nullptr), DD_OK);
        ASSERT_EQ(back->Unlock(nullptr), DD_OK);
        ASSERT_EQ(front->Flip(nullptr, 0), DD_OK);
        EXPECT_EQ(screen.Screen(), FrontAsScreen());
    }
}

TEST_F(BulkTest, CopyingWhatTheFrontShowsIntoItPresentsNothing) {
    TakeDisplay(640, 480, 32);
    HDC paper = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(paper, 640, 480);
    SelectObject(paper, bitmap);
    HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
    const RECT all{0, 0, 640, 480};
    FillRect(paper, &all, brush);
    HDC dc = nullptr;
    ASSERT_EQ(front->GetDC(&dc), DD_OK);
    ASSERT_TRUE(BitBlt(dc, 0, 0, 640, 480, paper, 0, 0, SRCCOPY));
    ASSERT_EQ(front->ReleaseDC(dc), DD_OK);
    EXPECT_EQ(screen.presents.back(), all);
    // The count is kept because the last rectangle alone could not show that the second copy
    // presented nothing: it would still be the one from the first.
    const std::size_t presents = screen.presents.size();

    ASSERT_EQ(front->GetDC(&dc), DD_OK);
    ASSERT_TRUE(BitBlt(dc, 0, 0, 640, 480, paper, 0, 0, SRCCOPY));
    ASSERT_EQ(front->ReleaseDC(dc), DD_OK);
    EXPECT_EQ(screen.presents.size(), presents);

    // One changed pixel in the source, and the same full copy must now present a box of 1 x 1.
    SetPixel(paper, 300, 200, RGB(1, 2, 3));
    ASSERT_EQ(front->GetDC(&dc), DD_OK);
    ASSERT_TRUE(BitBlt(dc, 0, 0, 640, 480, paper, 0, 0, SRCCOPY));
    ASSERT_EQ(front->ReleaseDC(dc), DD_OK);
    ASSERT_EQ(screen.presents.size(), presents + 1);
    EXPECT_EQ(screen.presents.back(), (RECT{300, 200, 301, 201}));
    EXPECT_EQ(screen.Screen(), FrontAsScreen());
    DeleteObject(brush);
    // The bitmap is still selected into this DC, so the DC goes first and the bitmap after it.
    DeleteDC(paper);
    DeleteObject(bitmap);
}

// ---- Surface DCs ----------------------------------------------------------------------------

TEST_F(BulkTest, AReleasedSurfaceDCComesBackFreshForAnySurface) {
    TakeDisplay(640, 480, 8);
    IDirectDrawSurface* a = Offscreen(8, 8);
    IDirectDrawSurface* b = Offscreen(4, 4);
    LOGPALETTE lp;
    lp.palNumEntries = 2;
    lp.palPalEntry[0] = PALETTEENTRY{0, 0, 0, 0};
    lp.palPalEntry[1] = PALETTEENTRY{255, 0, 0, 0};
    HPALETTE red = CreatePalette(&lp);

    HDC dc = nullptr;
    ASSERT_EQ(a->GetDC(&dc), DD_OK);
    SelectPalette(dc, red, FALSE);
    // The result is the number of entries realized, here both entries of the palette.
    EXPECT_EQ(RealizePalette(dc), 2u);
    EXPECT_FALSE(DeleteObject(red)) << "still selected";
    ASSERT_EQ(a->ReleaseDC(dc), DD_OK);
    // The surface forgets its DC on release, and the palette selected into it becomes free to
    // delete.
    EXPECT_EQ(a->dc, nullptr);
    EXPECT_TRUE(DeleteObject(red)) << "the release gave the palette back";

    HDC again = nullptr;
    ASSERT_EQ(b->GetDC(&again), DD_OK);
    EXPECT_EQ(RealizePalette(again), 0u) << "nothing selected";
    EXPECT_EQ(GetDeviceCaps(again, BITSPIXEL), 8);
    // SetPixel returns the colour that was really stored. At 8 bits that is a palette entry, so it
    // is compared with the decoded pixel and not with the colour asked for.
    const COLORREF set = SetPixel(again, 3, 3, RGB(0, 7, 255));
    EXPECT_EQ(set, b->pixels->Decode(b->pixels->GetRaw(3, 3)));
    // The valid coordinates are 0 to 3. With the bounds of the 8 x 8 surface left over from
    // before, this pixel would be accepted.
    EXPECT_EQ(SetPixel(again, 4, 4, RGB(0, 7, 255)), CLR_INVALID) << "b is 4 x 4";
    HDC second = nullptr;
    EXPECT_EQ(b->GetDC(&second), DDERR_DCALREADYCREATED);
    HDC other = nullptr;
    // The DC of b is still out, so a has to get a different one; sharing it would send drawing for
    // one surface into the other.
    ASSERT_EQ(a->GetDC(&other), DD_OK);
    EXPECT_NE(other, again);
    ASSERT_EQ(b->ReleaseDC(again), DD_OK);
    ASSERT_EQ(a->ReleaseDC(other), DD_OK);
    // The surface no longer has a DC out, so giving the same one back a second time is refused.
    EXPECT_EQ(a->ReleaseDC(other), DDERR_INVALIDPARAMS);
}

} // namespace
