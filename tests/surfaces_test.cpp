// The surface manager on the headless backend: taking the display, its failures, erasing, the
// render DC, palettes and the release.
#include "surfaces/Surfaces.h"

#include "platform/backends/headless/Headless.h"
#include "platform/graphics/DDraw.h"
#include "platform/graphics/Gdi.h"
#include "platform/system/Clock.h"
#include "platform/system/Faults.h"
#include "platform/windowing/Window.h"
#include "tests/support/Stage.h"
#include "tests/support/SurfaceRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using faults::Op;

// The first is the grey that InitSurfaces leaves behind, the second the one the tests erase with.
// Because they differ, a surface that a later erase missed can be recognised. Red, green and blue
// are equal in both, so the byte order of a colour does not matter.
constexpr COLORREF kDarkGrey = 0x2D2D2D;
constexpr COLORREF kGrey = 0x5A5A5A;

// The complete log of a successful start. The "Here" marks have no line break between them, so a
// failed start ends in the last mark it reached, followed by its error message if it logs one.
std::string InitLog(int depth) {
    return "Initializing surfaces\nw: 640 h: 480 d: " + std::to_string(depth) +
           "\nHere 1Here 2Here 3Here 4Completed Initializing surfaces\n";
}

// The length test must come first: the sizes are unsigned, so with a text shorter than the tail
// the subtraction would wrap and compare would throw.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

backend::Headless& Screen() {
    return backend::DefaultHeadless();
}

// A 640 x 480 saver stage of one depth, with the debug log captured and the surfaces not yet
// taken. Rig can be made again inside a test to walk a table of cases.
struct Rig {
    // Members are initialised in the order they are declared, so stage has to stay declared above
    // log: making the stage clears the data folder that the log then redirects.
    explicit Rig(int depth, bool showHand = true)
        : stage(std::make_unique<Stage>(640, 480, depth, showHand, false)),
          log(std::make_unique<test::LogCapture>()) {}
    // The log ends first, so that its folder and environment settings are undone while the stage
    // still stands and the stage's own teardown is not logged.
    ~Rig() {
        log.reset();
        stage.reset();
    }
    BOOL Init() { return pSurfaces->InitSurfaces(stage->hwnd, &palette, 0, 0, 640, 480); }
    // The colour the palette-relative erase colour becomes in this mode.
    static COLORREF Erase(int depth, COLORREF rgb) { return depth > 8 ? rgb : rgb | 0x02000000; }

    std::unique_ptr<Stage> stage;
    std::unique_ptr<test::LogCapture> log;
    LOGPALETTE palette = test::ReverseGreyPalette();
};

class SurfacesTest : public ::testing::TestWithParam<int> {
  protected:
    int Depth() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Depths, SurfacesTest, ::testing::Values(8, 16, 24, 32), test::DepthName);

TEST(SurfacesConstructionTest, StartsEmptyWithBothBuffersDueForAFullRedraw) {
    // Init() is not called here, so the checks see the manager before it has taken anything.
    Rig rig(32);
    const CSurfaces& s = *pSurfaces;
    EXPECT_EQ(s.bInitialised, 0);
    EXPECT_EQ(s.bFullRedraw[0], 1);
    EXPECT_EQ(s.bFullRedraw[1], 1);
    EXPECT_EQ(s.iPenState, 3);
    EXPECT_EQ(s.iBack, 0);
    EXPECT_EQ(s.iHandSet, 0);
    EXPECT_EQ(s.iHandThreshold, 0);
    EXPECT_EQ(s.bAbort, 0);
    EXPECT_EQ(s.pDirectDraw, nullptr);
    EXPECT_EQ(s.pFront, nullptr);
    EXPECT_EQ(s.hdcPaper, nullptr);
    EXPECT_EQ(s.pCurrentImage, nullptr);
    EXPECT_EQ(s.handSets[0].pImages, nullptr);
    EXPECT_EQ(s.rcDirty[0], RECT{});
}

// The drawing library seeds the generator from the clock before the surface manager is made;
// the random drawing order must not repeat from run to run.
TEST(SurfacesConstructionTest, LeavesTheRandomGeneratorAlone) {
    // The generator must first be shown to depend on its seed, or the last check would prove
    // nothing. After reseeding with 777, the next number equals the first one only if making and
    // destroying a manager neither reseeded the generator nor drew from it.
    Rig rig(32);
    crt::srand(777);
    const int first = crt::rand();
    crt::srand(2);
    const int afterSeedTwo = crt::rand();
    ASSERT_NE(first, afterSeedTwo);

    crt::srand(777);
    delete new CSurfaces();
    EXPECT_EQ(crt::rand(), first);
}

TEST_P(SurfacesTest, InitTakesTheDisplayAndBuildsEverySurface) {
    Rig rig(Depth());
    ASSERT_EQ(rig.Init(), TRUE);
    const CSurfaces& s = *pSurfaces;
    // Comparing the whole text, not just its end, also catches an unexpected error line in the
    // middle.
    EXPECT_EQ(rig.log->Text(), InitLog(Depth()));

    EXPECT_TRUE(Screen().Exclusive());
    EXPECT_EQ(Screen().ModeWidth(), 640);
    EXPECT_EQ(Screen().ModeHeight(), 480);
    EXPECT_EQ(s.bInitialised, 1);
    EXPECT_EQ(s.hWnd, rig.stage->hwnd);
    EXPECT_EQ(s.rcScreen, (RECT{0, 0, 640, 480}));
    for (IDirectDrawSurface* surface : {s.pFront, s.pBack, s.pCanvas}) {
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->pixels->Width(), 640);
        EXPECT_EQ(surface->pixels->Height(), 480);
        EXPECT_EQ(surface->pixels->Bits(), Depth());
        // The erase inside InitSurfaces fills all three with the palette-relative dark grey.
        for (POINT p : {POINT{0, 0}, POINT{639, 479}, POINT{320, 240}})
            EXPECT_EQ(test::SurfaceColour(surface, p.x, p.y),
                      test::StoredColour(surface, kDarkGrey));
    }
    EXPECT_EQ(s.pFront->back, s.pBack);
    // Only the 8-bit mode has palettes, a DirectDraw one for the surfaces and a GDI one for the
    // paper; at other depths both pointers must stay null.
    EXPECT_EQ(s.pPalette != nullptr, Depth() == 8);
    EXPECT_EQ(s.hPalette != nullptr, Depth() == 8);
    if (Depth() == 8) {
        EXPECT_EQ(s.pCanvas->attachedPalette, s.pPalette);
        EXPECT_EQ(s.pFront->attachedPalette, s.pPalette);
    }

    // The paper DC is made after the erase, so its bitmap is not dark grey.
    ASSERT_NE(s.hdcPaper, nullptr);
    ASSERT_NE(s.hbmPaper, nullptr);
    EXPECT_NE(GetPixel(s.hdcPaper, 10, 10), kDarkGrey);
    EXPECT_EQ(GetDeviceCaps(s.hdcPaper, BITSPIXEL), Depth());

    for (int b = 0; b < 2; ++b) {
        // These rectangles end on the last pixel, 639 and 479, while rcScreen holds the full sizes
        // 640 and 480, so the two do not compare equal.
        EXPECT_EQ(s.rcHand[b], (RECT{0, 0, 639, 479}));
        EXPECT_EQ(s.rcDirty[b], RECT{});
        EXPECT_EQ(s.bFullRedraw[b], 1);
    }
    // Each set takes two consecutive ids, so the sets start at 214 and 216 in 8-bit mode and at
    // 233 and 235 in the deeper ones.
    const int pencil = Depth() <= 8 ? 214 : 233;
    for (int set = 0; set < 2; ++set) {
        const HandSet& h = s.handSets[set];
        EXPECT_EQ(h.pDirectDraw, s.pDirectDraw);
        EXPECT_EQ(h.iFirstId, pencil + 2 * set);
        EXPECT_EQ(h.iCount, 2);
        ASSERT_NE(h.pImages, nullptr);
        // Init makes the image slots but loads nothing into them; a test that needs pictures must
        // fill them itself, as InstallTestHands does.
        EXPECT_EQ(h.pImages[0].pSurface, nullptr);
        EXPECT_EQ(h.pImages[1].pSurface, nullptr);
    }
}

TEST_P(SurfacesTest, PaperDcKeepsWhatIsDrawnIntoIt) {
    Rig rig(Depth());
    ASSERT_EQ(rig.Init(), TRUE);
    // In 8-bit mode the 0x02 in the high byte asks GDI to match the colour against the palette.
    // The value read back carries no such flag, hence the plain 0xFFFFFF below.
    const COLORREF white = Depth() > 8 ? 0xFFFFFF : 0x02FFFFFF;
    SetPixel(pSurfaces->hdcPaper, 639, 479, white);
    SetPixel(pSurfaces->hdcPaper, 0, 0, Rig::Erase(Depth(), kGrey));
    EXPECT_EQ(GetPixel(pSurfaces->hdcPaper, 639, 479), 0xFFFFFFu);
    EXPECT_EQ(GetPixel(pSurfaces->hdcPaper, 0, 0), test::StoredColour(pSurfaces->pCanvas, kGrey));
}

TEST_P(SurfacesTest, InitRefusesAHandleThatIsNoWindow) {
    Rig rig(Depth());
    // The handle stays in the stage but no longer names a window when Init receives it.
    DestroyWindow(rig.stage->hwnd);
    EXPECT_EQ(rig.Init(), FALSE);
    EXPECT_EQ(rig.log->Text(),
              "Initializing surfaces\nw: 640 h: 480 d: " + std::to_string(Depth()) + "\nHere 1");
    EXPECT_EQ(pSurfaces->bInitialised, 0);
    EXPECT_EQ(pSurfaces->pDirectDraw, nullptr);
    // The refusal falls in the middle of the setup: the hand and dirty rectangles already cover
    // the screen, while rcScreen is still unset. After a full start rcDirty is empty instead.
    EXPECT_EQ(pSurfaces->rcScreen, RECT{});
    EXPECT_EQ(pSurfaces->rcHand[1], (RECT{0, 0, 639, 479}));
    EXPECT_EQ(pSurfaces->rcDirty[0], (RECT{0, 0, 639, 479}));

    // Nothing was taken, so destruction releases nothing.
    delete pSurfaces;
    // pSurfaces is shared with the stage, so it is cleared to keep later teardown from following a
    // dangling pointer.
    pSurfaces = nullptr;
    EXPECT_EQ(rig.log->Text().find("Releasing"), std::string::npos);
}

// Every failure of InitSurfaces answers 0 with what it made left in place; destruction releases
// it all and gives the desktop its mode back.
TEST_P(SurfacesTest, InitFailuresLeaveTheRestForDestruction) {
    struct Case {
        const char* name;
        Op op;
        int after;
        bool eightBitOnly;
        const char* logTail;
        bool exclusive; // the display is held after the failure
    };
    // The fourth value is how many calls of the operation succeed before the refused one: the flip
    // chain is the first CreateSurface, so the canvas needs 1. The code in the messages is E_FAIL,
    // 0x80004005, printed as a signed number. Display mode changes that fail leave the display
    // free, while failures from the flip chain onwards still hold it.
    const Case cases[] = {
        {"DirectDrawCreate", Op::DirectDrawCreate, 0, false,
         "Here 1DirectDrawCreate failed - code: -2147467259\n", false},
        {"SetCooperativeLevel", Op::SetCooperativeLevel, 0, false,
         "Here 1SetCooperativeLevel failed - code: -2147467259\n", false},
        {"SetDisplayMode", Op::SetDisplayMode, 0, false,
         "Here 1SetDisplayMode failed - code: -2147467259\n", false},
        {"flip chain", Op::CreateSurface, 0, false, "Here 1", true},
        {"canvas", Op::CreateSurface, 1, false, "Here 2", true},
        {"DirectDraw palette", Op::CreatePalette, 0, true, "Here 2", true},
    };
    for (const Case& c : cases) {
        if (c.eightBitOnly && Depth() != 8) continue;
        SCOPED_TRACE(c.name);
        Rig rig(Depth());
        // Counted after the rig is made and before Init, so that only the manager's own objects
        // have to disappear.
        const std::size_t liveBefore = gdi::LiveObjects();
        faults::Inject(c.op, E_FAIL, 1, c.after);
        EXPECT_EQ(rig.Init(), FALSE);
        const std::string log = rig.log->Text();
        EXPECT_TRUE(EndsWith(log, c.logTail)) << log;
        EXPECT_EQ(log.find("Here 3"), std::string::npos);
        // The flag does not mean success: it is 1 after every failure in this table, and stays 0
        // when the window handle is refused.
        EXPECT_EQ(pSurfaces->bInitialised, 1);
        EXPECT_EQ(pSurfaces->hdcPaper, nullptr);
        EXPECT_EQ(Screen().Exclusive(), c.exclusive);
        EXPECT_TRUE(Screen().MessageBoxes().empty());

        delete pSurfaces;
        pSurfaces = nullptr;
        EXPECT_TRUE(EndsWith(rig.log->Text(), "Releasing DD  Object\n"));
        EXPECT_FALSE(Screen().Exclusive());
        EXPECT_EQ(gdi::LiveObjects(), liveBefore);
    }
}

TEST(SurfacesPaletteTest, FailedAttachmentsShowTheErrorBoxAndInitGoesOn) {
    struct Case {
        int after, times;
        std::vector<int> lines;
    };
    // Init attaches palettes three times, and each attachment reports its own number: skipping
    // none, one or two calls gives 164, 167 or 170. The last case refuses all three and expects
    // three boxes in that order.
    const Case cases[] = {{0, 1, {164}}, {1, 1, {167}}, {2, 1, {170}}, {0, 3, {164, 167, 170}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        Rig rig(8);
        faults::Inject(Op::SetPalette, DDERR_WASSTILLDRAWING, c.times, c.after);
        EXPECT_EQ(rig.Init(), TRUE);
        // The log is the same as for a clean start; a refused attachment shows only in the message
        // boxes.
        EXPECT_EQ(rig.log->Text(), InitLog(8));
        const auto& boxes = Screen().MessageBoxes();
        ASSERT_EQ(boxes.size(), c.lines.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].text,
                      "DDError File: Surfaces Line: " + std::to_string(c.lines[i]) + " Code: 540");
            EXPECT_EQ(boxes[i].caption, "DEBUG");
            EXPECT_EQ(boxes[i].owner, nullptr);
            EXPECT_EQ(boxes[i].type, MB_OK);
        }
    }
}

TEST(SurfacesPaletteTest, ErrorBoxShowsTheLowWordOfTheCode) {
    Rig rig(8);
    pSurfaces->DDError(DDERR_SURFACELOST, 170);
    pSurfaces->DDError(E_FAIL, 164);
    const auto& boxes = Screen().MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    // DDERR_SURFACELOST is 0x887601C2, whose low word 0x01C2 is 450. E_FAIL is 0x80004005, and
    // 0x4005 is 16389.
    EXPECT_EQ(boxes[0].text, "DDError File: Surfaces Line: 170 Code: 450");
    EXPECT_EQ(boxes[1].text, "DDError File: Surfaces Line: 164 Code: 16389");
}

TEST(SurfacesPaletteTest, WithoutAGdiPaletteThePaperDcStillWorks) {
    Rig rig(8);
    // Refuses only the GDI palette. The DirectDraw palette is made separately, so the screen keeps
    // its colours and the paper bitmap is still created.
    faults::Inject(Op::GdiCreatePalette, E_FAIL);
    EXPECT_EQ(rig.Init(), TRUE);
    EXPECT_TRUE(
        EndsWith(rig.log->Text(), "Here 4CreatePalette failed\nCompleted Initializing surfaces\n"));
    EXPECT_EQ(pSurfaces->hPalette, nullptr);
    EXPECT_NE(pSurfaces->hbmPaper, nullptr);
    EXPECT_NE(pSurfaces->pPalette, nullptr);
}

TEST(SurfacesPaletteTest, NewPaletteReplacesTheCountedRangeOnScreenButAllOfThePaper) {
    Rig rig(8);
    ASSERT_EQ(rig.Init(), TRUE);
    LOGPALETTE reds;
    reds.palNumEntries = 256;
    for (int i = 0; i < 256; ++i)
        reds.palPalEntry[i] = PALETTEENTRY{BYTE(i), 0, 0, 0};

    pSurfaces->SelectNewPalette(0, 16, &reds);
    EXPECT_TRUE(EndsWith(rig.log->Text(), "\n*** Selecting NEW palette\n"));
    PALETTEENTRY screen[256];
    ASSERT_EQ(pSurfaces->pPalette->GetEntries(0, 0, 256, screen), DD_OK);
    const auto& paper = static_cast<gdi::PaletteObject*>(pSurfaces->hPalette)->palette;
    // Indices 15 and 16 lie on either side of the replaced range. On screen, 15 becomes red 15
    // with no blue, while 16 keeps its reverse grey, 255 - 16 = 239. The paper's palette has red
    // 16 there, since it ignores the range.
    for (int i : {0, 15, 16, 200, 255}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(screen[i].peRed, i < 16 ? i : 255 - i);
        EXPECT_EQ(screen[i].peBlue, i < 16 ? 0 : 255 - i);
        EXPECT_EQ(paper->Colour(i), RGB(i, 0, 0));
    }

    // The whole palette takes effect on the screen at once: the dark grey's index now shows red.
    pSurfaces->SelectNewPalette(0, 256, &reds);
    // Dark grey 0x2D is stored as index 255 - 45 = 210. Changing the palette leaves that raw value
    // in the surface, but the screen now shows entry 210 of the new palette, red 210.
    const int index = 255 - 0x2D;
    EXPECT_EQ(pSurfaces->pFront->pixels->GetRaw(0, 0), DWORD(index));
    EXPECT_EQ(Screen().Screen()[0], std::uint32_t(index) << 16);
    // Colours drawn into the paper DC are matched to the new palette.
    SetPixel(pSurfaces->hdcPaper, 3, 3, PALETTERGB(255, 0, 0));
    // With the old grey palette still in the DC, pure red would have come back as some grey.
    EXPECT_EQ(GetPixel(pSurfaces->hdcPaper, 3, 3), RGB(255, 0, 0));
}

TEST_P(SurfacesTest, EraseFillsTheSurfacesAndOptionallyThePaper) {
    for (BOOL alsoPaper : {FALSE, TRUE}) {
        SCOPED_TRACE(alsoPaper);
        Rig rig(Depth());
        ASSERT_EQ(rig.Init(), TRUE);
        CSurfaces& s = *pSurfaces;
        // The paper is painted white first, so that a paper left alone by the erase can be told
        // from an erased one.
        HBRUSH white = CreateSolidBrush(0xFFFFFF);
        FillRect(s.hdcPaper, &s.rcScreen, white);
        DeleteObject(white);
        // These values differ from what the erase must leave, so the checks below fail if it skips
        // resetting them.
        s.rcDirty[0] = RECT{5, 5, 9, 9};
        s.rcHand[1] = RECT{1, 2, 3, 4};
        s.bFullRedraw[0] = s.bFullRedraw[1] = 0;

        s.EraseBackground(Rig::Erase(Depth(), kGrey), alsoPaper);
        for (IDirectDrawSurface* surface : {s.pFront, s.pBack, s.pCanvas})
            EXPECT_EQ(test::SurfaceColour(surface, 639, 0), test::StoredColour(surface, kGrey));
        EXPECT_EQ(GetPixel(s.hdcPaper, 0, 479),
                  alsoPaper ? test::StoredColour(s.pCanvas, kGrey) : 0xFFFFFFu);
        for (int b = 0; b < 2; ++b) {
            EXPECT_EQ(s.rcHand[b], (RECT{0, 0, 639, 479}));
            EXPECT_EQ(s.rcDirty[b], RECT{});
            EXPECT_EQ(s.bFullRedraw[b], 1);
        }
        EXPECT_EQ(rig.log->Text(), InitLog(Depth()));
    }
}

TEST_P(SurfacesTest, EraseGoesOnPastASurfaceWithoutADc) {
    for (int failing = 0; failing < 3; ++failing) {
        SCOPED_TRACE(failing);
        Rig rig(Depth());
        ASSERT_EQ(rig.Init(), TRUE);
        CSurfaces& s = *pSurfaces;
        s.rcDirty[1] = RECT{5, 5, 9, 9};
        s.bFullRedraw[1] = 0;
        // Armed only after Init, whose own erase would otherwise use up the fault. Skipping 0, 1
        // or 2 GetDC calls hits the front, back or canvas, so the test also fixes the order in
        // which they are erased.
        faults::Inject(Op::SurfaceGetDC, DDERR_SURFACELOST, 1, failing);
        s.EraseBackground(Rig::Erase(Depth(), kGrey), TRUE);

        IDirectDrawSurface* order[] = {s.pFront, s.pBack, s.pCanvas};
        // The surface that was refused a DC still shows the dark grey from Init; the other two
        // have the new grey.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(test::SurfaceColour(order[i], 100, 100),
                      test::StoredColour(order[i], i == failing ? kDarkGrey : kGrey));
        EXPECT_EQ(GetPixel(s.hdcPaper, 100, 100), test::StoredColour(s.pCanvas, kGrey));
        EXPECT_EQ(rig.log->Text(), InitLog(Depth()) + "GetDC() failed\n");
        EXPECT_EQ(s.rcDirty[1], RECT{});
        EXPECT_EQ(s.bFullRedraw[1], 1);
        EXPECT_EQ(s.rcHand[0], (RECT{0, 0, 639, 479}));
    }
}

TEST_P(SurfacesTest, RenderDcDrawsIntoTheCanvasOrWithTheHandHiddenTheFront) {
    for (bool showHand : {true, false}) {
        SCOPED_TRACE(showHand);
        Rig rig(Depth(), showHand);
        ASSERT_EQ(rig.Init(), TRUE);
        CSurfaces& s = *pSurfaces;
        // With the hand hidden, Init does not even make the image slots, so code that uses pImages
        // must expect null.
        EXPECT_EQ(s.handSets[0].pImages != nullptr, showHand);
        EXPECT_EQ(s.handSets[1].pImages != nullptr, showHand);

        HDC dc = nullptr;
        ASSERT_EQ(s.GetRenderDC(&dc), DD_OK);
        SetPixel(dc, 7, 7, 0x02FFFFFF);
        s.ReleaseRenderDC(dc);
        IDirectDrawSurface* target = showHand ? s.pCanvas : s.pFront;
        IDirectDrawSurface* other = showHand ? s.pFront : s.pCanvas;
        EXPECT_EQ(test::SurfaceColour(target, 7, 7), 0xFFFFFFu);
        EXPECT_EQ(test::SurfaceColour(other, 7, 7), test::StoredColour(other, kDarkGrey));
        // The DC went back: the surface can be copied again.
        RECT one{0, 0, 1, 1};
        EXPECT_EQ(s.pBack->BltFast(0, 0, target, &one, 0), DD_OK);
        if (!showHand) {
            // The front surface is what the screen shows, so the pixel is visible without a flip.
            // The screen is stored row by row, which puts x 7, y 7 at 7 * 640 + 7.
            EXPECT_EQ(Screen().Screen()[7 * 640 + 7], 0xFFFFFFu);
        }
    }
}

TEST_P(SurfacesTest, RenderDcFailureIsReturnedUnchanged) {
    Rig rig(Depth());
    ASSERT_EQ(rig.Init(), TRUE);
    // Injected after Init, so that GetRenderDC meets the fault rather than the erase during the
    // start.
    faults::Inject(Op::SurfaceGetDC, DDERR_SURFACELOST);
    HDC dc = nullptr;
    EXPECT_EQ(pSurfaces->GetRenderDC(&dc), DDERR_SURFACELOST);
    // The caller's handle stays null on failure, so there is nothing to hand to ReleaseRenderDC.
    EXPECT_EQ(dc, nullptr);
}

TEST_P(SurfacesTest, DestructionReleasesEverythingOnceAndRestoresTheDesktop) {
    Rig rig(Depth());
    const std::size_t liveBefore = gdi::LiveObjects();
    ASSERT_EQ(rig.Init(), TRUE);
    // Declared after rig, so it is destroyed first and gives the environment back in the reverse
    // of the order it was changed.
    test::TempDir images;
    test::InstallTestHands(pSurfaces, images);
    // This reference dies with the manager below, so everything checked afterwards has to be
    // copied out of it first.
    CSurfaces& s = *pSurfaces;
    // Hold a reference on a few objects to see that the manager let go of its own.
    IDirectDrawSurface* held[] = {s.pFront, s.pCanvas, s.handSets[1].pImages[1].pSurface};
    for (IDirectDrawSurface* h : held)
        h->AddRef();
    // Null at every depth but 8 bits, hence the tests before each use.
    LPDIRECTDRAWPALETTE palette = s.pPalette;
    if (palette) palette->AddRef();

    delete pSurfaces;
    pSurfaces = nullptr;
    const std::string log = rig.log->Text();
    EXPECT_TRUE(EndsWith(log, "Releasing DD  Object\n"));
    // The first and last occurrence are at the same place, so the release was logged exactly once;
    // the check above rules out that it is absent.
    EXPECT_EQ(log.find("Releasing"), log.rfind("Releasing"));
    EXPECT_FALSE(Screen().Exclusive());
    EXPECT_EQ(gdi::LiveObjects(), liveBefore);
    for (IDirectDrawSurface* h : held) {
        // The one reference left is the test's own. The surface object is still valid, but reports
        // itself lost now that the display has been given up.
        EXPECT_EQ(h->refs, 1u);
        EXPECT_EQ(h->IsLost(), DDERR_SURFACELOST);
        h->Release();
    }
    if (palette) {
        EXPECT_EQ(palette->refs, 1u);
        palette->Release();
    }
}

} // namespace
