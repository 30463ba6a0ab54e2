// Bitmaps into surfaces and colour keys, in every display depth.
#include "surfaces/BitmapSurface.h"

#include "platform/graphics/DDraw.h"
#include "platform/graphics/Gdi.h"
#include "platform/system/Faults.h"
#include "platform/system/Resources.h"
#include "surfaces/Surfaces.h"
#include "tests/support/Stage.h"
#include "tests/support/SurfaceRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using faults::Op;

// A display of one depth, 640 x 480, with the surfaces taken and the reverse grey palette.
struct BitmapRig {
    // The log capture exists before InitSurfaces runs in the body, so what that call writes is
    // part of the text a test reads back.
    explicit BitmapRig(int depth)
        : stage(std::make_unique<Stage>(640, 480, depth, true, false)),
          log(std::make_unique<test::LogCapture>()) {
        EXPECT_EQ(pSurfaces->InitSurfaces(stage->hwnd, &palette, 0, 0, 640, 480), TRUE);
    }
    ~BitmapRig() {
        log.reset();
        stage.reset();
    }
    LPDIRECTDRAW dd() { return pSurfaces->pDirectDraw; }
    LPDIRECTDRAWSURFACE NewSurface(int w, int h) {
        LPDIRECTDRAWSURFACE s = nullptr;
        EXPECT_EQ(test::CreatePlainSurface(dd(), w, h, &s), DD_OK);
        return s;
    }

    test::TempDir dir;
    LOGPALETTE palette = test::ReverseGreyPalette();
    std::unique_ptr<Stage> stage;
    std::unique_ptr<test::LogCapture> log;
};

// Releases a surface at the end of a scope.
struct Held {
    LPDIRECTDRAWSURFACE s;
    // The tests declare a Held after their BitmapRig, so the surface is released here while the
    // stage still stands. Null is accepted because a failed load leaves the member null.
    ~Held() {
        if (s) s->Release();
    }
};

class BitmapSurfaceTest : public ::testing::TestWithParam<int> {
  protected:
    int Depth() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Depths, BitmapSurfaceTest, ::testing::Values(8, 16, 24, 32),
                         test::DepthName);

// Steps of 7 across and 13 down make neighbouring pixels differ, so a shifted or flipped row
// shows. The mask keeps the grey in a byte: pixel 36, 10 gives 252 + 130 = 382, stored as 126.
int Gradient(int x, int y) {
    return (x * 7 + y * 13) & 255;
}

TEST_P(BitmapSurfaceTest, LoadsABitmapFileAtItsOwnSize) {
    BitmapRig rig(Depth());
    const std::string path = test::WriteGreyBitmap(rig.dir, "g.bmp", 37, 11, Gradient);
    RECT rect{9, 9, 9, 9};
    Held h{LoadBitmapSurface(rig.dd(), path.c_str(), 0, 0, &rect)};
    ASSERT_NE(h.s, nullptr);
    EXPECT_EQ(rect, (RECT{0, 0, 37, 11}));
    EXPECT_EQ(h.s->pixels->Width(), 37);
    EXPECT_EQ(h.s->pixels->Height(), 11);
    EXPECT_EQ(h.s->pixels->Bits(), Depth());
    // One to one: every pixel is the bitmap's own, in the surface's format.
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x) {
            const int g = Gradient(x, y);
            // StoredColour gives the grey as the surface's own format keeps it, so the comparison
            // also holds at 16 bits, where a channel loses its low bits.
            ASSERT_EQ(test::SurfaceColour(h.s, x, y), test::StoredColour(h.s, RGB(g, g, g)))
                << x << "," << y;
        }
    EXPECT_TRUE(rig.log->Text().ends_with("Completed Initializing surfaces\nLoading\n"));
}

TEST(BitmapSurfaceLoadTest, AMissingBitmapGivesNoSurfaceAndLeavesTheRectangle) {
    BitmapRig rig(32);
    const std::string path = test::WriteGreyBitmap(rig.dir, "ok.bmp", 4, 4, Gradient);
    test::WriteFile(rig.dir.File("broken.bmp"), "BM not a bitmap");
    struct Case {
        const char* name;
        // Null stands for the broken file, whose path is built only after the table; the loop puts
        // it in.
        LPCSTR bitmap;
        bool failSurface;
    };
    const Case cases[] = {
        {"unknown resource", MAKEINTRESOURCEA(9999), false},
        {"missing file", "/nonexistent/none.bmp", false},
        {"broken file", nullptr, false},
        {"no surface", path.c_str(), true},
    };
    const std::string broken = rig.dir.File("broken.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failSurface) faults::Inject(Op::CreateSurface, DDERR_OUTOFMEMORY);
        const std::size_t live = gdi::LiveObjects();
        RECT rect{1, 2, 3, 4};
        EXPECT_EQ(LoadBitmapSurface(rig.dd(), c.bitmap ? c.bitmap : broken.c_str(), 0, 0, &rect),
                  nullptr);
        // The rectangle is filled in once the bitmap's size is known, before the surface is
        // created. A failed creation therefore leaves 0, 0, 4, 4 behind, while a bitmap that
        // cannot be read leaves 1, 2, 3, 4.
        EXPECT_EQ(rect, c.failSurface ? (RECT{0, 0, 4, 4}) : (RECT{1, 2, 3, 4}));
        EXPECT_EQ(gdi::LiveObjects(), live); // the bitmap was freed
    }
}

TEST_P(BitmapSurfaceTest, CopyStretchesTheSourceRectangleOverTheWholeSurface) {
    BitmapRig rig(Depth());
    auto image = px::PixelBuffer::Create(8, 8, 32);
    // Red holds the column and green the row, each times 30, so a pixel tells where it came from;
    // the largest, 210, still fits a byte.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            image->Put(x, y, RGB(x * 30, y * 30, 0));
    HBITMAP bitmap = gdi::CreateBitmapObject(image);
    Held h{rig.NewSurface(4, 4)};

    // The 2 x 2 block at 3, 5 doubled onto 4 x 4.
    EXPECT_EQ(CopyBitmapToSurface(h.s, bitmap, 3, 5, 2, 2), DD_OK);
    // Integer halving maps target pixel 3, 2 to source 3 + 1, 5 + 1, which is 4, 6 with the colour
    // RGB(120, 180, 0).
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(test::SurfaceColour(h.s, x, y),
                      test::StoredColour(h.s, RGB((3 + x / 2) * 30, (5 + y / 2) * 30, 0)));

    // Width and height 0 take the whole bitmap, here one to one.
    Held whole{rig.NewSurface(8, 8)};
    EXPECT_EQ(CopyBitmapToSurface(whole.s, bitmap, 0, 0, 0, 0), DD_OK);
    EXPECT_EQ(test::SurfaceColour(whole.s, 3, 1), test::StoredColour(whole.s, RGB(90, 30, 0)));
    EXPECT_EQ(test::SurfaceColour(whole.s, 7, 7), test::StoredColour(whole.s, RGB(210, 210, 0)));
    DeleteObject(bitmap);
}

TEST(BitmapSurfaceCopyTest, RefusesWhatIsMissingAndReportsAFailedDc) {
    BitmapRig rig(32);
    HBITMAP bitmap = gdi::CreateBitmapObject(px::PixelBuffer::Create(2, 2, 32));
    Held h{rig.NewSurface(2, 2)};
    EXPECT_EQ(CopyBitmapToSurface(nullptr, bitmap, 0, 0, 0, 0), E_FAIL);
    EXPECT_EQ(CopyBitmapToSurface(h.s, nullptr, 0, 0, 0, 0), E_FAIL);

    h.s->pixels->Put(0, 0, 0x123456);
    faults::Inject(Op::SurfaceGetDC, DDERR_SURFACEBUSY);
    EXPECT_EQ(CopyBitmapToSurface(h.s, bitmap, 0, 0, 0, 0), DDERR_SURFACEBUSY);
    EXPECT_EQ(test::SurfaceColour(h.s, 0, 0), 0x123456u);
    EXPECT_EQ(DeleteObject(bitmap), TRUE); // no DC holds it any more
}

TEST(BitmapSurfaceCopyTest, ALostSurfaceIsRestoredBeforeTheCopy) {
    BitmapRig rig(32);
    auto image = px::PixelBuffer::Create(2, 2, 32);
    image->Put(1, 1, 0x00FF00);
    HBITMAP bitmap = gdi::CreateBitmapObject(image);
    Held h{rig.NewSurface(2, 2)};
    // The copy itself has to restore the surface: afterwards IsLost answers DD_OK and the one
    // green pixel has arrived.
    h.s->lost = true;
    EXPECT_EQ(CopyBitmapToSurface(h.s, bitmap, 0, 0, 0, 0), DD_OK);
    EXPECT_EQ(h.s->IsLost(), DD_OK);
    EXPECT_EQ(test::SurfaceColour(h.s, 1, 1), 0x00FF00u);
    DeleteObject(bitmap);
}

TEST_P(BitmapSurfaceTest, MatchedColourIsTheRawPixelAndPixelZeroComesBack) {
    BitmapRig rig(Depth());
    Held h{rig.NewSurface(3, 2)};
    // Pixel 0, 0 is the one the match borrows. Its colour is taken as the surface stores it, so an
    // exact comparison is possible at every depth.
    const COLORREF former = test::StoredColour(h.s, RGB(90, 90, 90));
    h.s->pixels->Put(0, 0, former);
    // At 8 bits pure red and pure blue have no entry of their own. Index i holds grey 255 - i, and
    // the grey nearest to either is 255 / 3 = 85, hence index 170. The top byte 02 of the second
    // white changes nothing.
    struct Case {
        COLORREF colour;
        DWORD raw[4]; // 8, 16, 24, 32 bits
    };
    // In 8 bits the key is the palette index GDI picks: the palette runs from white down to black.
    const Case cases[] = {
        {0xFFFFFF, {0, 0xFFFF, 0xFFFFFF, 0xFFFFFF}},
        {0x02FFFFFF, {0, 0xFFFF, 0xFFFFFF, 0xFFFFFF}},
        {0x000000, {255, 0, 0, 0}},
        {RGB(255, 0, 0), {255 - 85, 0xF800, 0xFF0000, 0xFF0000}},
        {RGB(0, 0, 255), {255 - 85, 0x001F, 0x0000FF, 0x0000FF}},
    };
    // Depths 8, 16, 24 and 32 give slots 0, 1, 2 and 3.
    const int slot = Depth() / 8 - 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour);
        EXPECT_EQ(MatchSurfaceColor(h.s, c.colour), c.raw[slot]);
        EXPECT_EQ(test::SurfaceColour(h.s, 0, 0), former);
    }
}

TEST_P(BitmapSurfaceTest, InvalidColourPaintsNothingAndReadsPixelZero) {
    BitmapRig rig(Depth());
    Held h{rig.NewSurface(2, 2)};
    h.s->pixels->PutRaw(0, 0, 0x5A);
    // An unchanged count of DC requests shows that the invalid colour skips the painting step, so
    // the answer is the raw 0x5A already in the pixel.
    const int dcs = faults::Calls(Op::SurfaceGetDC);
    EXPECT_EQ(MatchSurfaceColor(h.s, CLR_INVALID), 0x5Au);
    EXPECT_EQ(faults::Calls(Op::SurfaceGetDC), dcs);
}

TEST(BitmapSurfaceMatchTest, LockFailuresAndBusyAnswers) {
    BitmapRig rig(16);
    Held h{rig.NewSurface(2, 2)};
    // Three busy answers are followed by a successful fourth lock: the match repeats the lock on
    // DDERR_WASSTILLDRAWING until it gets through.
    faults::Inject(Op::Lock, DDERR_WASSTILLDRAWING, 3);
    const int locks = faults::Calls(Op::Lock);
    EXPECT_EQ(MatchSurfaceColor(h.s, 0xFFFFFF), 0xFFFFu);
    EXPECT_EQ(faults::Calls(Op::Lock) - locks, 4);

    // This error is not tried again, or the answer would be 0xFFFF. The match gives 0xFFFFFFFF,
    // and pixel 0, 0 still ends up with its former 0.
    faults::Inject(Op::Lock, DDERR_SURFACELOST);
    EXPECT_EQ(MatchSurfaceColor(h.s, 0xFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(test::SurfaceColour(h.s, 0, 0), 0u);

    // Without a DC nothing is painted: the lock reads what pixel 0, 0 already holds.
    h.s->pixels->PutRaw(0, 0, 0x1234);
    faults::Inject(Op::SurfaceGetDC, DDERR_SURFACEBUSY);
    EXPECT_EQ(MatchSurfaceColor(h.s, 0xFFFFFF), 0x1234u);
    EXPECT_EQ(h.s->pixels->GetRaw(0, 0), 0x1234u);
}

TEST_P(BitmapSurfaceTest, ColourKeyIsTheMatchedValueAndKeysCopies) {
    BitmapRig rig(Depth());
    const std::string path =
        test::WriteGreyBitmap(rig.dir, "k.bmp", 4, 1, [](int x, int) { return x % 2 ? 255 : 30; });
    RECT rect;
    Held h{LoadBitmapSurface(rig.dd(), path.c_str(), 0, 0, &rect)};
    ASSERT_NE(h.s, nullptr);
    EXPECT_EQ(SetSurfaceColorKey(h.s, 0xFFFFFF), DD_OK);
    EXPECT_TRUE(h.s->hasColorKey);
    // The key is a raw pixel value and not a COLORREF, since a keyed copy compares raw pixels:
    // white is index 0 at 8 bits and 0xFFFF at 16.
    EXPECT_EQ(h.s->colorKey, MatchSurfaceColor(h.s, 0xFFFFFF));

    // The white pixels of the bitmap are skipped by a keyed copy.
    IDirectDrawSurface* canvas = pSurfaces->pCanvas;
    // Read before the copy, which overwrites pixel 0, 0. Columns 1 and 3 are white in the source
    // and must still show this colour, so the canvas has to be of one colour along this row.
    const COLORREF under = test::SurfaceColour(canvas, 0, 0);
    EXPECT_EQ(canvas->BltFast(0, 0, h.s, &rect, DDBLTFAST_SRCCOLORKEY), DD_OK);
    EXPECT_EQ(test::SurfaceColour(canvas, 0, 0), test::StoredColour(canvas, RGB(30, 30, 30)));
    EXPECT_EQ(test::SurfaceColour(canvas, 1, 0), under);
    EXPECT_EQ(test::SurfaceColour(canvas, 3, 0), under);

    faults::Inject(Op::SetColorKey, DDERR_GENERIC);
    EXPECT_EQ(SetSurfaceColorKey(h.s, 0xFFFFFF), DDERR_GENERIC);
}

} // namespace
