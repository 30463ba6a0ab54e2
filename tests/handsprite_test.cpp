// Hand compositing on the headless backend: dirty boxes, full redraws, the threshold, clipping
// at the edges, busy and lost answers, the pen animations, hand sets, banners and the hidden
// hand. Hand images are made by the tests, so that what is checked does not hang on the artwork.
#include "surfaces/Surfaces.h"

#include "platform/backends/headless/Headless.h"
#include "platform/graphics/DDraw.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/Rect.h"
#include "platform/system/Faults.h"
#include "platform/windowing/Window.h"
#include "surfaces/BitmapSurface.h"
#include "tests/support/Stage.h"
#include "tests/support/SurfaceRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using faults::Op;

constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kWhite = 0xFFFFFF;

backend::Headless& Screen() {
    return backend::DefaultHeadless();
}

// A stage of one mode with the surfaces taken, test hand images installed and the canvas one
// flat colour.
struct HandRig {
    HandRig(int width, int height, int depth, bool showHand = true)
        : stage(std::make_unique<Stage>(width, height, depth, showHand, false)),
          log(std::make_unique<test::LogCapture>()) {
        palette = test::ReverseGreyPalette();
        EXPECT_EQ(s().InitSurfaces(stage->hwnd, &palette, 0, 0, width, height), TRUE);
        if (showHand) test::InstallTestHands(pSurfaces, dir);
        PaintCanvas(0x808080);
    }
    ~HandRig() {
        log.reset();
        stage.reset();
    }
    CSurfaces& s() { return *pSurfaces; }
    int Depth() const { return stage->mode->iBitDepth; }
    POINT Hotspot() const { return Depth() > 8 ? POINT{31, 16} : POINT{41, 4}; }
    COLORREF Colour(COLORREF rgb) const { return Depth() > 8 ? rgb : rgb | 0x02000000; }

    // Fills the whole canvas without reporting it: only full redraws and restores bring it on.
    void PaintCanvas(COLORREF rgb) {
        HDC dc = nullptr;
        ASSERT_EQ(s().GetRenderDC(&dc), DD_OK);
        HBRUSH brush = CreateSolidBrush(Colour(rgb));
        FillRect(dc, &s().rcScreen, brush);
        DeleteObject(brush);
        s().ReleaseRenderDC(dc);
    }
    // Paints one canvas pixel and reports it, as the brush engine does.
    void Plot(int x, int y, COLORREF rgb) {
        HDC dc = nullptr;
        ASSERT_EQ(s().GetRenderDC(&dc), DD_OK);
        s().MarkDirty(x, y);
        SetPixel(dc, x, y, Colour(rgb));
        s().ReleaseRenderDC(dc);
    }
    // The two frames after an erase, which bring the whole canvas into both buffers.
    void Settle(int x, int y) {
        s().DrawFrame(x, y, true);
        s().DrawFrame(x, y, true);
        ASSERT_EQ(s().bFullRedraw[0], 0);
        ASSERT_EQ(s().bFullRedraw[1], 0);
    }
    COLORREF Front(int x, int y) { return test::SurfaceColour(s().pFront, x, y); }
    COLORREF Stored(COLORREF rgb) { return test::StoredColour(s().pCanvas, rgb); }
    // Where the current image lands on the screen for pen position x, y.
    RECT HandArea(int x, int y) {
        const RECT& src = s().pCurrentImage->rcSource;
        RECT placed{x - Hotspot().x, y - Hotspot().y, 0, 0};
        placed.right = placed.left + src.right;
        placed.bottom = placed.top + src.bottom;
        RECT screen{0, 0, stage->mode->iWidth, stage->mode->iHeight}, r;
        IntersectRect(&r, &placed, &screen);
        return r;
    }

    test::TempDir dir;
    std::unique_ptr<Stage> stage;
    std::unique_ptr<test::LogCapture> log;
    LOGPALETTE palette;
};

class HandSpriteTest : public ::testing::TestWithParam<int> {
  protected:
    int Depth() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Depths, HandSpriteTest, ::testing::Values(8, 16, 24, 32), test::DepthName);

TEST(HandRectTest, MarkDirtyStartsABoxAroundThePixelAndClampsIt) {
    HandRig rig(640, 480, 32);
    CSurfaces& s = rig.s();
    struct Case {
        RECT before;
        POINT p;
        RECT after;
    };
    const Case cases[] = {
        {{}, {0, 0}, {0, 0, 1, 1}},
        {{}, {639, 479}, {638, 478, 640, 480}},
        {{}, {100, 50}, {99, 49, 101, 51}},
        // A box grows to the pixel itself, not past it.
        {{99, 49, 101, 51}, {300, 20}, {99, 20, 300, 51}},
        {{99, 49, 101, 51}, {10, 400}, {10, 49, 101, 400}},
        {{99, 49, 101, 51}, {-5, 700}, {0, 49, 101, 480}},
        {{99, 49, 101, 51}, {900, -3}, {99, 0, 640, 51}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        for (int back = 0; back < 2; ++back) {
            s.iBack = back;
            s.rcDirty[back] = c.before;
            s.rcDirty[1 - back] = RECT{};
            s.MarkDirty(c.p.x, c.p.y);
            EXPECT_EQ(s.rcDirty[back], c.after);
            EXPECT_EQ(s.rcDirty[1 - back], RECT{});
        }
    }
}

TEST(HandRectTest, ClampAndClipKeepRectanglesOnTheScreen) {
    HandRig rig(640, 480, 8);
    CSurfaces& s = rig.s();
    RECT r{-5, -5, 700, 700};
    s.ClampToScreen(&r);
    EXPECT_EQ(r, (RECT{0, 0, 640, 480}));
    r = RECT{650, 490, 660, 500};
    s.ClampToScreen(&r);
    EXPECT_EQ(r, (RECT{639, 479, 640, 480}));

    struct Case {
        POINT at;
        bool visible;
        RECT src;
    };
    const Case cases[] = {
        {{-10, -5}, true, {10, 5, 150, 200}},  // top left: the source is cut, placed at 0
        {{600, 100}, true, {0, 0, 40, 200}},   // right
        {{100, 400}, true, {0, 0, 150, 80}},   // bottom
        {{-20, 350}, true, {20, 0, 150, 130}}, // left and bottom
        {{-150, 0}, true, {150, 0, 150, 200}}, // touching the left edge from outside
        {{640, 0}, true, {0, 0, 0, 200}},      // and the right edge: cut down to nothing
        {{641, 0}, false, {0, 0, 150, 200}},   {{0, 481}, false, {0, 0, 150, 200}},
        {{-151, 0}, false, {0, 0, 150, 200}},  {{0, -201}, false, {0, 0, 150, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        RECT src{0, 0, 150, 200};
        EXPECT_EQ(s.ClipToScreen(c.at.x, c.at.y, &src), c.visible);
        if (c.visible) {
            EXPECT_EQ(src, c.src);
        }
    }
}

TEST_P(HandSpriteTest, FirstTwoFramesAfterAnEraseCopyTheWholeCanvasThenOnlyBoxes) {
    HandRig rig(640, 480, Depth());
    CSurfaces& s = rig.s();
    const COLORREF first = rig.Stored(0x808080);
    int blits = faults::Calls(Op::BltFast);

    s.MoveHand(300, 300);                             // a plain move: the full redraw forces it
    EXPECT_EQ(faults::Calls(Op::BltFast) - blits, 3); // restore, whole canvas, hand
    EXPECT_EQ(s.iBack, 1);
    EXPECT_EQ(rig.Front(0, 0), first);
    EXPECT_EQ(rig.Front(639, 479), first);

    blits = faults::Calls(Op::BltFast);
    s.MoveHand(300, 300); // no movement, but the other buffer still wants the whole canvas
    EXPECT_EQ(faults::Calls(Op::BltFast) - blits, 3);
    EXPECT_EQ(s.iBack, 0);
    EXPECT_EQ(rig.Front(0, 0), first);
    EXPECT_EQ(rig.Front(639, 479), first);

    // From now on only the area under the old hand and the dirty boxes come from the canvas.
    rig.PaintCanvas(0x202020);
    const COLORREF second = rig.Stored(0x202020);
    const RECT oldHand = s.rcHand[0];
    blits = faults::Calls(Op::BltFast);
    s.DrawFrame(420, 300, true);
    EXPECT_EQ(faults::Calls(Op::BltFast) - blits, 2); // restore and hand: no box is dirty
    EXPECT_EQ(rig.Front(0, 0), first);
    EXPECT_EQ(rig.Front(639, 479), first);
    // Inside the old hand's area grown by 30, left of the new hand: restored from the canvas.
    EXPECT_EQ(rig.Front(oldHand.left - 29, oldHand.top + 5), second);
    EXPECT_EQ(rig.Front(oldHand.left - 31, oldHand.top + 5), first);
}

TEST_P(HandSpriteTest, DirtyBoxesReachBothBuffersOnceEach) {
    HandRig rig(640, 480, Depth());
    CSurfaces& s = rig.s();
    rig.Settle(400, 300);
    const COLORREF before = rig.Stored(0x808080);
    rig.PaintCanvas(0x404040); // not reported: must not reach the screen
    rig.Plot(10, 10, kWhite);
    rig.Plot(20, 12, kWhite);
    ASSERT_EQ(s.iBack, 0);
    EXPECT_EQ(s.rcDirty[0], (RECT{9, 9, 20, 12}));

    s.DrawFrame(400, 300, true); // into buffer 0: its own box, grown but kept
    EXPECT_EQ(s.rcDirty[0], (RECT{8, 8, 21, 13}));
    EXPECT_EQ(rig.Front(10, 10), rig.Stored(kWhite));
    EXPECT_EQ(rig.Front(20, 12), rig.Stored(kWhite));
    EXPECT_EQ(rig.Front(8, 8), rig.Stored(0x404040)); // in the grown box
    EXPECT_EQ(rig.Front(50, 50), before);

    rig.Plot(600, 5, kBlack);
    EXPECT_EQ(s.rcDirty[1], (RECT{599, 4, 601, 6}));
    s.DrawFrame(400, 300, true); // into buffer 1: the other box grown once more, then emptied
    EXPECT_EQ(s.rcDirty[0], RECT{});
    EXPECT_EQ(s.rcDirty[1], (RECT{598, 3, 602, 7}));
    EXPECT_EQ(rig.Front(10, 10), rig.Stored(kWhite));
    EXPECT_EQ(rig.Front(7, 7), rig.Stored(0x404040));
    EXPECT_EQ(rig.Front(600, 5), rig.Stored(kBlack));
    EXPECT_EQ(rig.Front(50, 50), before);

    s.DrawFrame(400, 300, true); // buffer 0 catches up with the pixel of the previous frame
    EXPECT_EQ(rig.Front(600, 5), rig.Stored(kBlack));
    EXPECT_EQ(rig.Front(10, 10), rig.Stored(kWhite));
    EXPECT_EQ(s.rcDirty[1], RECT{});
}

TEST(HandFrameTest, APlainMoveComposesAFrameOnlyBeyondTheThreshold) {
    HandRig rig(640, 480, 8);
    CSurfaces& s = rig.s();
    rig.Settle(300, 300);
    s.iHandThreshold = 5;
    struct Case {
        POINT to;
        bool frame;
    };
    // Each move is measured from the last composed frame.
    const Case cases[] = {{{305, 305}, false}, {{295, 295}, false}, {{306, 300}, true},
                          {{306, 294}, true},  {{301, 299}, false}, {{300, 294}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.to.x << "," << c.to.y);
        const int flips = faults::Calls(Op::Flip);
        const POINT last{s.iLastX, s.iLastY};
        s.MoveHand(c.to.x, c.to.y);
        EXPECT_EQ(faults::Calls(Op::Flip) - flips, c.frame ? 1 : 0);
        EXPECT_EQ((POINT{s.iLastX, s.iLastY}), c.frame ? c.to : last);
    }
    // A forced frame does not look at the distance.
    const int flips = faults::Calls(Op::Flip);
    s.DrawFrame(s.iLastX, s.iLastY, true);
    EXPECT_EQ(faults::Calls(Op::Flip) - flips, 1);
}

TEST_P(HandSpriteTest, TheHotspotLiesOnThePenAtEveryEdge) {
    HandRig rig(640, 480, Depth());
    CSurfaces& s = rig.s();
    rig.Settle(320, 240);
    const POINT pens[] = {{320, 240}, {2, 1},     {10, 300}, {300, 0},
                          {639, 200}, {630, 479}, {0, 479},  {639, 0}};
    for (POINT pen : pens) {
        SCOPED_TRACE(testing::Message() << pen.x << "," << pen.y);
        const int drawn = s.iBack;
        s.DrawFrame(pen.x, pen.y, true);
        EXPECT_EQ(s.iBack, 1 - drawn);
        EXPECT_EQ(s.rcHand[drawn], rig.HandArea(pen.x, pen.y));
        EXPECT_EQ(rig.Front(pen.x, pen.y), rig.Stored(kBlack));
        // The white around the hand is transparent.
        const RECT& area = s.rcHand[drawn];
        if (area.bottom < 480) {
            EXPECT_EQ(rig.Front(area.left, area.bottom - 1), rig.Stored(0x808080));
        }
    }
}

TEST_P(HandSpriteTest, AHandWhollyOffTheScreenIsNotDrawnButTheFrameFlips) {
    HandRig rig(640, 480, Depth());
    CSurfaces& s = rig.s();
    rig.Settle(660, 440);
    rig.PaintCanvas(0x202020);
    const int y0 = rig.Hotspot().y;
    // Below the bottom edge, and exactly on it (the image cut down to nothing).
    for (int y : {480 + 20, 480 + y0}) {
        SCOPED_TRACE(y);
        const int drawn = s.iBack;
        RECT grown = s.rcHand[drawn];
        InflateRect(&grown, 30, 30);
        s.ClampToScreen(&grown);
        s.DrawFrame(680, y, true);
        EXPECT_EQ(s.iBack, 1 - drawn);
        EXPECT_EQ(s.rcHand[drawn], grown);
        EXPECT_EQ((POINT{s.iLastX, s.iLastY}), (POINT{680, y}));
        for (int x = grown.left; x < grown.right; x += 7)
            EXPECT_EQ(rig.Front(x, 470), rig.Stored(0x202020)) << x;
    }
}

TEST_P(HandSpriteTest, AnImageThatFailedToLoadLeavesTheHandOutAndStillFlips) {
    HandRig rig(640, 480, Depth());
    CSurfaces& s = rig.s();
    HandImage& image = s.handSets[0].pImages[0];
    image.pSurface->Release();
    image.pSurface = nullptr;
    rig.Settle(320, 240);
    EXPECT_EQ(s.iBack, 0);
    EXPECT_EQ(rig.Front(320, 240), rig.Stored(0x808080));
    EXPECT_EQ(s.iLastX, 320);
}

// The copies of a frame, in order: restore under the old hand, the other box, the own box, the
// hand. Each answer has its own outcome.
TEST(HandFrameTest, BusyIsRetriedLostAndFailuresEndTheirStep) {
    struct Case {
        const char* name;
        Op op;
        HRESULT answer;
        int times, after;
        int extraBlits; // copies beyond the four of a clean frame
        bool flipped;
        bool otherBoxEmptied;
        int restores;
    };
    const HRESULT busy = DDERR_WASSTILLDRAWING, lost = DDERR_SURFACELOST;
    const Case cases[] = {
        {"restore busy", Op::BltFast, busy, 3, 0, 3, true, true, 0},
        {"restore lost", Op::BltFast, lost, 1, 0, 0, true, true, 0},
        {"other box busy", Op::BltFast, busy, 2, 1, 2, true, true, 0},
        {"other box fails", Op::BltFast, E_FAIL, 1, 1, 0, true, false, 0},
        {"own box busy", Op::BltFast, busy, 2, 2, 2, true, true, 0},
        {"hand busy", Op::BltFast, busy, 2, 3, 2, true, true, 0},
        {"hand lost", Op::BltFast, lost, 1, 3, 0, false, true, 0},
        {"hand fails", Op::BltFast, E_FAIL, 1, 3, 0, false, true, 0},
        {"flip busy", Op::Flip, busy, 2, 0, 0, true, true, 0},
        {"flip lost", Op::Flip, lost, 1, 0, 0, false, true, 1},
        {"flip fails", Op::Flip, E_FAIL, 1, 0, 0, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandRig rig(640, 480, 16);
        CSurfaces& s = rig.s();
        rig.Settle(300, 300);
        s.rcDirty[1] = RECT{10, 10, 20, 20};
        s.rcDirty[0] = RECT{30, 30, 40, 40};
        const int blits = faults::Calls(Op::BltFast), flips = faults::Calls(Op::Flip);
        const int restores = faults::Calls(Op::Restore);
        faults::Inject(c.op, c.answer, c.times, c.after);

        s.DrawFrame(350, 320, false);
        EXPECT_EQ(faults::Calls(Op::BltFast) - blits, 4 + c.extraBlits);
        EXPECT_EQ(s.iBack, c.flipped ? 1 : 0);
        EXPECT_EQ(faults::Calls(Op::Restore) - restores, c.restores);
        EXPECT_EQ(s.rcDirty[1], c.otherBoxEmptied ? RECT{} : (RECT{9, 9, 21, 21}));
        EXPECT_EQ(s.rcDirty[0], (RECT{29, 29, 41, 41}));
        const bool handFailed = c.op == Op::BltFast && c.after == 3 && c.answer != busy;
        // The position is recorded unless the hand copy failed; a failed flip still records it.
        EXPECT_EQ(s.iLastX, handFailed ? 300 : 350);
        EXPECT_EQ(faults::Calls(Op::Flip) - flips,
                  handFailed ? 0 : (c.op == Op::Flip && c.answer == busy ? 3 : 1));
    }
}

TEST(HandFrameTest, TheFullCanvasCopyIsMadeOnceWhateverItsAnswer) {
    HandRig rig(640, 480, 32);
    CSurfaces& s = rig.s();
    const int blits = faults::Calls(Op::BltFast);
    faults::Inject(Op::BltFast, DDERR_WASSTILLDRAWING, 1, 1);
    s.DrawFrame(300, 300, false);
    EXPECT_EQ(faults::Calls(Op::BltFast) - blits, 3);
    EXPECT_EQ(s.iBack, 1);
    EXPECT_EQ(s.bFullRedraw[0], 0);
}

TEST(HandFrameTest, TheFullRedrawFlagIsClearedEvenWhenTheFlipFails) {
    HandRig rig(640, 480, 32);
    CSurfaces& s = rig.s();
    faults::Inject(Op::Flip, E_FAIL);
    s.DrawFrame(300, 300, false);
    EXPECT_EQ(s.iBack, 0);
    EXPECT_EQ(s.bFullRedraw[0], 0);
    EXPECT_EQ(s.bFullRedraw[1], 1);
}

TEST(HandFrameTest, AbortStopsFramesAndFlips) {
    HandRig rig(640, 480, 32);
    CSurfaces& s = rig.s();
    s.bAbort = 1;
    const int blits = faults::Calls(Op::BltFast), flips = faults::Calls(Op::Flip);
    s.DrawFrame(300, 300, true);
    s.LowerPen(300, 300);
    s.FlipSurfaces();
    EXPECT_EQ(faults::Calls(Op::BltFast), blits);
    EXPECT_EQ(faults::Calls(Op::Flip), flips);
    EXPECT_EQ(s.bFullRedraw[0], 0); // the flip step still clears its buffer's flag
    EXPECT_EQ(s.iPenState, 1);      // and the animation still records the pen
}

TEST_P(HandSpriteTest, LoweringAndLiftingAnimateOnceEach) {
    HandRig rig(640, 480, Depth());
    CSurfaces& s = rig.s();
    HandSet& pencil = s.handSets[0];
    struct Step {
        bool lower;
        int frames;
        int state;
        int image;
    };
    const Step steps[] = {
        {true, 2, 1, 1}, {true, 0, 1, 1}, {false, 6, 0, 0}, {false, 0, 0, 0}, {true, 2, 1, 1}};
    for (const Step& step : steps) {
        const int flips = faults::Calls(Op::Flip);
        if (step.lower)
            s.LowerPen(200, 200);
        else
            s.LiftPen(200, 200);
        EXPECT_EQ(faults::Calls(Op::Flip) - flips, step.frames);
        EXPECT_EQ(s.iPenState, step.state);
        EXPECT_EQ(s.pCurrentImage, &pencil.pImages[step.image]);
        EXPECT_EQ(pencil.iCurrent, step.image);
        // The last frame shows that image: inside its block, below and right of the hotspot.
        const int grey = test::TestHandGrey(0, step.image);
        EXPECT_EQ(rig.Front(205, 205), rig.Stored(RGB(grey, grey, grey)));
    }
}

TEST_P(HandSpriteTest, LiftingFromTheStateAtCreationAnimatesToo) {
    HandRig rig(640, 480, Depth());
    const int flips = faults::Calls(Op::Flip);
    rig.s().LiftPen(100, 100);
    EXPECT_EQ(faults::Calls(Op::Flip) - flips, 6);
    EXPECT_EQ(rig.s().iPenState, 0);
}

TEST(HandAnimationTest, EachFrameHandlesAtMostOneMessage) {
    HandRig rig(640, 480, 8);
    CSurfaces& s = rig.s();
    for (int i = 0; i < 5; ++i)
        PostMessageA(rig.stage->hwnd, WM_USER, WPARAM(i), 0);
    s.LowerPen(200, 200);
    EXPECT_EQ(win::QueueLength(), 3u);
    s.LiftPen(200, 200);
    EXPECT_EQ(win::QueueLength(), 0u);
}

LRESULT AbortingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 7 && pSurfaces) pSurfaces->bAbort = 1;
    return DefWindowProcA(hwnd, msg, wp, lp);
}

TEST(HandAnimationTest, AMessageThatAbortsEndsTheAnimationAtOnce) {
    HandRig rig(640, 480, 8);
    CSurfaces& s = rig.s();
    WNDCLASSA wc;
    wc.lpfnWndProc = AbortingProc;
    wc.lpszClassName = "AbortingWindow";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "AbortingWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    s.LowerPen(200, 200);
    PostMessageA(hwnd, WM_USER + 7, 0, 0);
    PostMessageA(hwnd, WM_USER, 0, 0);
    const int flips = faults::Calls(Op::Flip);
    s.LiftPen(200, 200);
    EXPECT_EQ(faults::Calls(Op::Flip) - flips, 1);
    EXPECT_EQ(s.iPenState, 0);
    EXPECT_EQ(win::QueueLength(), 1u); // the second message waits for the saver's own loop
}

TEST(HandAnimationTest, AQuitMessageIsLeftForTheSaversLoop) {
    HandRig rig(640, 480, 8);
    PostQuitMessage(3);
    rig.s().LowerPen(200, 200);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_P(HandSpriteTest, SelectingAHandSetShowsTheRaisedPencilUntilTheNextAnimation) {
    HandRig rig(640, 480, Depth());
    CSurfaces& s = rig.s();
    s.LowerPen(200, 200);
    HandImage* touching = s.pCurrentImage;
    s.SelectHandSet(0);
    EXPECT_EQ(s.pCurrentImage, touching);

    s.SelectHandSet(1);
    EXPECT_EQ(s.iHandSet, 1);
    EXPECT_EQ(s.pCurrentImage, &s.handSets[0].pImages[0]);
    EXPECT_EQ(s.handSets[0].iCurrent, 0);

    s.LiftPen(200, 200); // now the finger set's own images: touching, then raised
    EXPECT_EQ(s.pCurrentImage, &s.handSets[1].pImages[0]);
    EXPECT_EQ(s.handSets[1].iCurrent, 0);
    const int grey = test::TestHandGrey(1, 0);
    EXPECT_EQ(rig.Front(205, 205), rig.Stored(RGB(grey, grey, grey)));

    s.SelectHandSet(0);
    EXPECT_EQ(s.pCurrentImage, &s.handSets[0].pImages[0]);
    s.LowerPen(200, 200);
    EXPECT_EQ(s.pCurrentImage, &s.handSets[0].pImages[1]);
}

TEST(HandBannerTest, BannersAreCentredOnTheFrontSurfaceAtOnce) {
    struct Case {
        int width, height;
        POINT at;
    };
    const Case cases[] = {{640, 480, {202, 226}}, {800, 600, {282, 286}}};
    for (bool showHand : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.width << " hand " << showHand);
            HandRig rig(c.width, c.height, 8, showHand);
            CSurfaces& s = rig.s();
            const std::string saving = test::WriteGreyBitmap(
                rig.dir, "saving.bmp", 235, 28, [](int x, int y) { return (x + y) % 2 ? 0 : 255; });
            const std::string restoring = test::WriteGreyBitmap(rig.dir, "restoring.bmp", 235, 28,
                                                                [](int, int) { return 60; });
            s.pSavingBanner =
                LoadBitmapSurface(s.pDirectDraw, saving.c_str(), 0, 0, &s.rcSavingBanner);
            s.pRestoringBanner =
                LoadBitmapSurface(s.pDirectDraw, restoring.c_str(), 0, 0, &s.rcRestoringBanner);
            ASSERT_NE(s.pSavingBanner, nullptr);

            EXPECT_EQ(s.ShowRestoringBanner(), DD_OK);
            const COLORREF grey = rig.Stored(RGB(60, 60, 60));
            EXPECT_EQ(rig.Front(c.at.x, c.at.y), grey);
            EXPECT_EQ(rig.Front(c.at.x + 234, c.at.y + 27), grey);
            EXPECT_NE(rig.Front(c.at.x - 1, c.at.y), grey);
            EXPECT_NE(rig.Front(c.at.x + 235, c.at.y + 27), grey);
            EXPECT_NE(rig.Front(c.at.x, c.at.y + 28), grey);
            EXPECT_EQ(
                Screen().Screen()[std::size_t(c.at.y) * std::size_t(c.width) + std::size_t(c.at.x)],
                0x3C3C3Cu);

            // White keys nothing here: a banner has no transparent colour.
            EXPECT_EQ(s.ShowSavingBanner(), DD_OK);
            EXPECT_EQ(rig.Front(c.at.x, c.at.y), rig.Stored(kWhite));
            EXPECT_EQ(rig.Front(c.at.x + 1, c.at.y), rig.Stored(kBlack));
        }
    }
}

TEST(HandBannerTest, ABannerThatIsMissingShowsNothing) {
    HandRig rig(640, 480, 32);
    const int blits = faults::Calls(Op::BltFast);
    EXPECT_NE(rig.s().ShowSavingBanner(), DD_OK);
    EXPECT_NE(rig.s().ShowRestoringBanner(), DD_OK);
    EXPECT_EQ(faults::Calls(Op::BltFast), blits);
}

TEST_P(HandSpriteTest, WithTheHandHiddenNothingIsComposedButBannersShow) {
    HandRig rig(640, 480, Depth(), false);
    CSurfaces& s = rig.s();
    const int blits = faults::Calls(Op::BltFast), flips = faults::Calls(Op::Flip);
    s.MoveHand(100, 100);
    s.DrawFrame(100, 100, true);
    s.LowerPen(100, 100);
    s.LiftPen(100, 100);
    s.AnimateHand(100, 100, 3);
    EXPECT_EQ(s.LoadHandImages(), 1);
    EXPECT_EQ(faults::Calls(Op::BltFast), blits);
    EXPECT_EQ(faults::Calls(Op::Flip), flips);
    EXPECT_EQ(s.iPenState, 3);
    EXPECT_EQ(s.pCurrentImage, nullptr);
    EXPECT_EQ(rig.log->Text().find("Loading"), std::string::npos);

    s.SelectHandSet(1);
    EXPECT_EQ(s.iHandSet, 1);
    s.ResetHandPosition();
    EXPECT_EQ(s.iLastX, 0);

    const std::string banner =
        test::WriteGreyBitmap(rig.dir, "banner.bmp", 235, 28, [](int, int) { return 0; });
    s.pSavingBanner = LoadBitmapSurface(s.pDirectDraw, banner.c_str(), 0, 0, &s.rcSavingBanner);
    EXPECT_EQ(s.ShowSavingBanner(), DD_OK);
    EXPECT_EQ(rig.Front(202, 226), rig.Stored(kBlack));
}

TEST(HandFrameTest, AfterResetHandPositionMovesAreMeasuredFromTheOrigin) {
    HandRig rig(640, 480, 32);
    CSurfaces& s = rig.s();
    rig.Settle(300, 200);
    s.iHandThreshold = 5;
    s.ResetHandPosition();
    const int flips = faults::Calls(Op::Flip);
    s.MoveHand(4, 5);
    EXPECT_EQ(faults::Calls(Op::Flip), flips);
    s.MoveHand(300, 200);
    EXPECT_EQ(faults::Calls(Op::Flip), flips + 1);
}

} // namespace

namespace {

// Compares a picture with the stored one; VELLIUM_UPDATE_GOLDENS=1 stores it instead.
void ExpectGolden(const test::Picture& actual, const std::string& name) {
    const std::string path = std::string(VELLIUM_FIXTURES) + "/frames/" + name + ".png";
    const char* update = std::getenv("VELLIUM_UPDATE_GOLDENS");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(test::WritePng(path, actual)) << path;
        return;
    }
    test::Picture expected;
    ASSERT_TRUE(test::ReadPng(path, &expected))
        << "no golden frame " << path << " (VELLIUM_UPDATE_GOLDENS=1 makes it)";
    if (expected == actual) return;
    const std::string saved = ::testing::TempDir() + name + ".actual.png";
    test::WritePng(saved, actual);
    std::size_t differing = 0;
    if (expected.pixels.size() == actual.pixels.size())
        for (std::size_t i = 0; i < actual.pixels.size(); ++i)
            differing += expected.pixels[i] != actual.pixels[i];
    ADD_FAILURE() << name << ": " << differing
                  << " pixels differ from the golden frame; this run's "
                  << "frame is " << saved;
}

// A scripted drawing: paper on grey, the pen lowered, a stroke with the hand following it, the
// pen lifted, and the two closing travels that take the hand off the screen.
class GoldenFrameTest : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Depths, GoldenFrameTest, ::testing::Values(8, 32), test::DepthName);

TEST_P(GoldenFrameTest, ScriptedPenMovesComposeTheStoredFrames) {
    const int depth = GetParam();
    HandRig rig(640, 480, depth);
    CSurfaces& s = rig.s();
    rig.PaintCanvas(0x5A5A5A);
    HDC dc = nullptr;
    ASSERT_EQ(s.GetRenderDC(&dc), DD_OK);
    const RECT paper{100, 80, 540, 400};
    HBRUSH white = CreateSolidBrush(rig.Colour(kWhite));
    FillRect(dc, &paper, white);
    DeleteObject(white);
    s.ReleaseRenderDC(dc);

    s.iHandThreshold = 2;
    s.LowerPen(150, 150);
    for (int x = 150; x <= 350; ++x) {
        const int y = 150 + (x - 150) / 4 + (x % 40 < 20 ? x % 20 : 20 - x % 20) / 2;
        for (int d = 0; d < 3; ++d)
            rig.Plot(x, y + d, RGB(40, 60, 160));
        s.MoveHand(x, y);
    }
    ExpectGolden(test::SurfacePicture(s.pFront), "stroke_" + std::to_string(depth));

    s.LiftPen(350, 160);
    ExpectGolden(test::SurfacePicture(s.pFront), "lifted_" + std::to_string(depth));

    struct Travel {
        POINT from, to;
    };
    s.iHandThreshold = 4;
    for (Travel t : {Travel{{350, 160}, {520, 300}}, Travel{{520, 300}, {680, 500}}}) {
        const int steps = std::max(std::abs(t.to.x - t.from.x), std::abs(t.to.y - t.from.y));
        for (int i = 0; i < steps; ++i)
            s.MoveHand(t.from.x + (t.to.x - t.from.x) * i / steps,
                       t.from.y + (t.to.y - t.from.y) * i / steps);
    }
    // The travel's end point is not walked; one more frame takes the hand off the screen.
    s.DrawFrame(680, 520, true);
    // With the hand gone, the screen is the canvas.
    EXPECT_EQ(test::SurfacePicture(s.pFront), test::SurfacePicture(s.pCanvas));
    const auto& shown = backend::DefaultHeadless().Screen();
    EXPECT_EQ(std::vector<std::uint32_t>(shown.begin(), shown.end()),
              test::SurfacePicture(s.pCanvas).pixels);
}

} // namespace

namespace {

// The saver's own bitmaps, as the playback driver loads them for every drawing.
class ArtworkTest : public ::testing::TestWithParam<int> {
  protected:
    int Depth() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Depths, ArtworkTest, ::testing::Values(8, 16, 24, 32), test::DepthName);

TEST_P(ArtworkTest, HandImagesLoadAtTheirOwnSizesWithWhiteAsTheKey) {
    HandRig rig(640, 480, Depth(), true);
    CSurfaces& s = rig.s();
    s.SelectHandSet(1);
    s.LowerPen(300, 300);
    HandImage* old = &s.handSets[0].pImages[0];
    old->pSurface->AddRef();
    IDirectDrawSurface* replaced = old->pSurface;

    EXPECT_EQ(s.LoadHandImages(), 1);
    EXPECT_EQ(replaced->refs, 1u); // the manager let go of the image it had before
    replaced->Release();
    const SIZE sizes8[4] = {{150, 200}, {150, 200}, {150, 200}, {150, 200}};
    const SIZE sizesDeep[4] = {{159, 215}, {159, 214}, {160, 215}, {160, 214}};
    for (int set = 0; set < 2; ++set) {
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(testing::Message() << "set " << set << " image " << i);
            const HandImage& image = s.handSets[set].pImages[i];
            const SIZE size = (Depth() > 8 ? sizesDeep : sizes8)[2 * set + i];
            ASSERT_NE(image.pSurface, nullptr);
            EXPECT_EQ(image.rcSource, (RECT{0, 0, size.cx, size.cy}));
            EXPECT_EQ(image.pSurface->pixels->Width(), size.cx);
            EXPECT_EQ(image.pSurface->pixels->Bits(), Depth());
            EXPECT_TRUE(image.pSurface->hasColorKey);
            EXPECT_EQ(image.pSurface->colorKey, MatchSurfaceColor(image.pSurface, 0xFFFFFF));
            // The corners are background, so they are keyed out.
            EXPECT_EQ(image.pSurface->pixels->GetRaw(size.cx - 1, 0), image.pSurface->colorKey);
        }
    }
    // The raised pencil is current again; the selected set and the pen state stay.
    EXPECT_EQ(s.pCurrentImage, &s.handSets[0].pImages[0]);
    EXPECT_EQ(s.iHandSet, 1);
    EXPECT_EQ(s.iPenState, 1);
    const std::string log = rig.log->Text();
    EXPECT_TRUE(log.ends_with("Loading\nLoading\nLoading\nLoading\n")) << log;
}

TEST(ArtworkPaletteTest, HandImagesFollowTheDrawingsPalette) {
    HandRig rig(640, 480, 8, true);
    CSurfaces& s = rig.s();
    // White moves to index 77 of the new palette.
    LOGPALETTE palette = test::ReverseGreyPalette();
    std::swap(palette.palPalEntry[0], palette.palPalEntry[77]);
    s.SelectNewPalette(0, 256, &palette);
    s.LoadHandImages();
    for (const HandSet& set : s.handSets)
        for (int i = 0; i < set.iCount; ++i)
            EXPECT_EQ(set.pImages[i].pSurface->colorKey, 77u);
}

TEST_P(ArtworkTest, TheHandFollowsThePenOverTheCanvas) {
    HandRig rig(640, 480, Depth(), true);
    CSurfaces& s = rig.s();
    s.LoadHandImages();
    rig.PaintCanvas(0xFFFFFF);
    s.LowerPen(320, 240);
    // The pencil's tip lies on the pen: the hand covers the pen pixel, the paper shows around.
    EXPECT_NE(rig.Front(320, 240), rig.Stored(kWhite));
    EXPECT_EQ(rig.Front(320 - 50, 240 - 10), rig.Stored(kWhite));
    const RECT& hand = s.rcHand[1 - s.iBack];
    const POINT hotspot = rig.Hotspot();
    EXPECT_EQ(hand.left, 320 - hotspot.x);
    EXPECT_EQ(hand.top, 240 - hotspot.y);
}

TEST_P(ArtworkTest, BannersLoadAndShowCentred) {
    HandRig rig(640, 480, Depth(), true);
    CSurfaces& s = rig.s();
    s.LoadBanners();
    ASSERT_NE(s.pSavingBanner, nullptr);
    ASSERT_NE(s.pRestoringBanner, nullptr);
    EXPECT_EQ(s.rcSavingBanner, (RECT{0, 0, 235, 28}));
    EXPECT_EQ(s.rcRestoringBanner, (RECT{0, 0, 235, 28}));
    EXPECT_FALSE(s.pSavingBanner->hasColorKey);

    EXPECT_EQ(s.ShowSavingBanner(), DD_OK);
    const test::Picture front = test::SurfacePicture(s.pFront);
    const test::Picture banner = test::SurfacePicture(s.pSavingBanner);
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 235; ++x)
            ASSERT_EQ(front.pixels[std::size_t(226 + y) * 640 + std::size_t(202 + x)],
                      banner.pixels[std::size_t(y) * 235 + std::size_t(x)])
                << x << "," << y;

    // Loading again replaces both banners.
    IDirectDrawSurface* old = s.pRestoringBanner;
    old->AddRef();
    s.LoadBanners();
    EXPECT_EQ(old->refs, 1u);
    old->Release();
    EXPECT_EQ(s.ShowRestoringBanner(), DD_OK);
}

} // namespace
