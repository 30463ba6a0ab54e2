// Rules of the brush engine that a picture depends on without showing them at a glance: where
// the density threshold itself falls, what an unset colour slot paints, the smudge brush's pen
// colour and its first pen pixel, and the lines logged when a device context or a read fails.
#include "playback/Paper.h"

#include "platform/graphics/Gdi.h"
#include "platform/system/Faults.h"
#include "playback/Commands.h"
#include "playback/RenderFile.h"
#include "surfaces/Surfaces.h"
#include "tests/support/Stage.h"
#include "tests/support/SurfaceRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using faults::Op;

constexpr COLORREF kFlag = 0x02000000;
constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr COLORREF kRed = 0x000000FF;
constexpr COLORREF kBlue = 0x00FF0000;
constexpr COLORREF kGreen = 0x0000FF00;
constexpr COLORREF kUnset = 0xFFFFFFFF;

// The plain format, with this pen size class and density.
void PlainPen(int size, int density) {
    bPressureFormat = false;
    iPenSize = size;
    iDensity = density;
}

// One pen-up travel then a segment, as a stroke of two points does.
void Stroke(int x0, int y0, int x1, int y1) {
    pPaper->MovePen(x0, y0, x0, y0);
    pPaper->DrawSegment(x0, y0, x1, y1);
}

// A random value equal to the threshold is a hole, like every smaller one: the densities below
// are those whose threshold the table holds exactly. The soft and darken brushes take one value
// per pen pixel, the texture brush after the 64 of its pattern.
TEST(PinsBrushTest, ARandomValueEqualToTheDensityThresholdPaintsNothing) {
    for (const int density : {112, 214, 618, 799}) {
        const int threshold = 32767 / density;
        const auto at = std::find(RandomTable.begin(), RandomTable.end(), threshold);
        ASSERT_NE(at, RandomTable.end()) << density;
        const int equal = int(at - RandomTable.begin());
        for (const int brush : {1, 2, 4}) {
            SCOPED_TRACE(testing::Message() << "density " << density << " brush " << brush);
            Stage s(640, 480, 32, false);
            PlainPen(0, density);
            crColor0 = crColor1 = crColor2 = kFlag | kRed;
            pPaper->SetBrushType(brush);
            Stroke(20, 100, 20 + kRandomTableSize, 100);
            const int first = brush == 4 ? 64 : 0;
            std::string painted, expected;
            for (int i = 0; i < kRandomTableSize; ++i) {
                painted += s.Paper(20 + i, 100) == kRed ? '#' : '.';
                expected += RandomTable[std::size_t((first + i) % kRandomTableSize)] > threshold
                                ? '#'
                                : '.';
            }
            EXPECT_EQ(painted, expected);
            const int hole = (equal - first + kRandomTableSize) % kRandomTableSize;
            EXPECT_EQ(s.Paper(20 + hole, 100), kWhite) << "the pixel of the value " << threshold;
        }
    }
}

class PinsUnsetSlotTest : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Depths, PinsUnsetSlotTest, ::testing::Values(8, 16, 24, 32),
                         test::DepthName);

// A slot that no SetColor has set since Init holds 0xFFFFFFFF; what it paints is the white of
// fresh paper, on the screen and in the paper copy alike, so a filled paper shows it.
TEST_P(PinsUnsetSlotTest, AnUnsetColourSlotPaintsWhite) {
    struct Case {
        const char* name;
        int brush;
        COLORREF slot0, slot1, slot2;
        bool whiteOnly; // every painted pixel white, else white beside the pen colour
    };
    for (const Case c :
         {Case{"soft, slot 0 unset", 1, kUnset, kFlag | kRed, kFlag | kRed, true},
          Case{"texture, all unset", 4, kUnset, kUnset, kUnset, true},
          Case{"texture, slots 1 and 2 unset", 4, kFlag | kRed, kUnset, kUnset, false}}) {
        SCOPED_TRACE(c.name);
        Stage s(640, 480, GetParam(), false);
        crColor0 = kFlag | 0x00800000; // navy paper
        pPaper->FillPaper();
        const COLORREF paper = s.Paper(5, 5);
        ASSERT_NE(paper, kWhite);
        PlainPen(4, -1); // an 8 x 4 mask, every offered pixel painted
        crColor0 = c.slot0;
        crColor1 = c.slot1;
        crColor2 = c.slot2;
        pPaper->SetBrushType(c.brush);
        Stroke(100, 100, 140, 100);
        int white = 0, other = 0;
        for (int y = 100; y <= 101; ++y) {
            for (int x = 100; x < 136; ++x) {
                const COLORREF onPaper = s.Paper(x, y);
                const COLORREF onScreen = test::SurfaceColour(pSurfaces->pFront, x, y);
                ASSERT_EQ(onScreen, onPaper) << x << "," << y;
                ASSERT_NE(onPaper, paper) << x << "," << y;
                (onPaper == kWhite ? white : other)++;
            }
        }
        EXPECT_GT(white, 0);
        EXPECT_EQ(other == 0, c.whiteOnly);
    }
}

// The smudge brush paints with the colour it picks up for one stamp only: whichever way the pen
// pixel goes, the pen colour is back in slot 0 afterwards. The pen here is green, the colour
// picked up blue, so a colour left behind shows.
TEST(PinsSmudgeTest, ThePenColourComesBackAfterEveryPenPixel) {
    struct Case {
        const char* name;
        POINT sample;
        bool failPickUp;
        bool stamps;
    };
    for (const Case c : {Case{"picks up the blue line and stamps", {110, 100}, false, true},
                         Case{"picks up bare paper", {110, 200}, false, false},
                         Case{"the pick-up read fails", {110, 100}, true, false}}) {
        SCOPED_TRACE(c.name);
        Stage s(640, 480, 32, false);
        PlainPen(0, -1);
        crColor0 = kFlag | kBlue;
        pPaper->SetBrushType(1);
        Stroke(100, 100, 140, 100); // a blue line along y = 100
        PlainPen(3, -1);            // 6 x 3: the stamp reaches the white rows below the line
        crColor0 = kFlag | kGreen;
        pPaper->SetBrushType(3);
        bFirstPixel = false;
        iSampleX = c.sample.x;
        iSampleY = c.sample.y;
        if (c.failPickUp) faults::Inject(Op::GetPixel, CLR_INVALID, 1);
        pPaper->PenPixelProc(c.sample.x + 3, c.sample.y);
        EXPECT_EQ(crColor0, kFlag | kGreen);
        int blue = 0, green = 0;
        for (int y = c.sample.y - 3; y <= c.sample.y + 3; ++y) {
            for (int x = c.sample.x - 2; x <= c.sample.x + 8; ++x) {
                const COLORREF p = s.Paper(x, y);
                blue += p != kWhite && GetBValue(p) == 255 && GetGValue(p) != 255 && y != 100;
                green += p == kGreen;
            }
        }
        EXPECT_EQ(green, 0) << "the stamp lays what it picked up, not the pen colour";
        EXPECT_EQ(blue > 0, c.stamps);
    }
}

// The first pen pixel of a smudge stroke only records where colour is picked up next: the hand
// stays where the pen was lowered. The other rows show that the measure sees a move.
TEST(PinsSmudgeTest, TheFirstPenPixelDoesNotMoveTheHand) {
    struct Case {
        const char* name;
        int brush;
        bool first;
        POINT sample, pen;
        bool moves;
    };
    for (const Case c :
         {Case{"smudge, first pixel", 3, true, {0, 0}, {150, 150}, false},
          Case{"smudge, within 2 of the sample", 3, false, {149, 148}, {151, 150}, false},
          Case{"smudge, beyond 2 on bare paper", 3, false, {140, 150}, {150, 150}, true},
          Case{"soft, first pixel", 1, true, {0, 0}, {150, 150}, true}}) {
        SCOPED_TRACE(c.name);
        Stage s(640, 480, 32, true);
        PlainPen(0, -1);
        crColor0 = kFlag | kRed;
        pPaper->SetBrushType(c.brush);
        pSurfaces->iHandThreshold = 0;
        // Past the two full redraws after the erase, with the hand at 100, 100.
        for (int i = 0; i < 3; ++i)
            pSurfaces->DrawFrame(100, 100, true);
        bFirstPixel = c.first;
        iSampleX = c.sample.x;
        iSampleY = c.sample.y;
        const int flips = faults::Calls(Op::Flip);
        pPaper->PenPixelProc(c.pen.x, c.pen.y);
        const POINT hand{pSurfaces->iLastX, pSurfaces->iLastY};
        EXPECT_EQ(hand, c.moves ? c.pen : (POINT{100, 100}));
        EXPECT_EQ(faults::Calls(Op::Flip) - flips, c.moves ? 1 : 0);
        EXPECT_FALSE(bFirstPixel);
        if (c.brush == 3 && c.first) {
            EXPECT_EQ((POINT{iSampleX, iSampleY}), c.pen);
        }
    }
}

// Each failure of the render device context or of a read-back inside a brush rule logs its own
// line, once; a failed read takes part in the rule as white.
TEST(PinsBrushTest, FailuresLogTheirOwnLines) {
    struct Case {
        const char* name;
        Op op;
        std::function<void()> action;
        const char* logged;
    };
    const auto brushPixel = [](int brush, bool edge, int randomIndex, COLORREF expected) {
        return [=] {
            pPaper->SetBrushType(brush);
            iDensity = 10;
            iRandomIndex = randomIndex;
            COLORREF colour = kFlag | kRed;
            EXPECT_TRUE(pPaper->BrushPixel(nullptr, 300, 300, 3, 3, &colour, edge));
            EXPECT_EQ(colour, expected);
        };
    };
    const Case cases[] = {
        {"shadow", Op::SurfaceGetDC, [] { pPaper->DrawPaperShadow(); }, "GetRenderDC() failed\n"},
        {"clear", Op::SurfaceGetDC, [] { pPaper->ClearPaper(); }, "GetRenderDC() failed\n"},
        {"fill", Op::SurfaceGetDC, [] { pPaper->FillPaper(); }, "GetRenderDC() failed\n"},
        {"pen pixel", Op::SurfaceGetDC, [] { pPaper->PenPixelProc(300, 300); },
         "GetRenderDC() failed\n"},
        // Random value 18467 paints; the read that follows fails.
        {"darken", Op::GetPixel, brushPixel(2, false, 1, kRed), "GetPixel2 Failed!\n"},
        {"soft edge", Op::GetPixel, brushPixel(1, true, 1, RGB(255, 127, 127)),
         "GetPixel3 Failed!\n"},
        // 26500 lets the smudge brush paint, 19169 makes it blend with what lies there.
        {"smudge blend", Op::GetPixel, brushPixel(3, false, 3, RGB(255, 127, 127)),
         "GetPixel4 Failed!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s(640, 480, 32, true);
        PlainPen(0, -1);
        crColor0 = kFlag | kRed;
        pPaper->SetBrushType(1);
        test::LogCapture log;
        faults::Inject(c.op, E_FAIL, 1);
        c.action();
        EXPECT_EQ(log.Text(), c.logged);
    }
}

} // namespace
