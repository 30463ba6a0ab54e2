// The brush engine at the level of single stamps and segments.
#include "playback/Paper.h"

#include "platform/graphics/Gdi.h"
#include "playback/Commands.h"
#include "playback/RenderFile.h"
#include "surfaces/Surfaces.h"
#include "tests/support/Stage.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr COLORREF kWhite = 0x00FFFFFF;
// COLORREF holds red in its low byte (0x00BBGGRR), so 0xFF on its own is red.
constexpr COLORREF kRed = 0x000000FF;

// A 32-bit stage with the hand hidden: strokes land in the front surface and the paper copy.
struct PaperTest : ::testing::Test {
    // The stage is a member, so each test gets a new one, built before SetUp sets the brush
    // globals. Those globals are shared by the whole program, which is why every test that needs
    // another value sets it before stamping.
    Stage stage{640, 480, 32, false};
    void SetUp() override {
        bPressureFormat = false;
        iPenSize = 0;
        iDensity = 10;
        // The high byte 0x02 is the PALETTERGB marker of a Win32 COLORREF. Pixels read back from
        // the paper come without it, so they compare equal to kRed.
        crColor0 = 0x02000000 | kRed;
    }
    // One pen-up travel then a segment, as a stroke of two points does.
    void Stroke(int x0, int y0, int x1, int y1) {
        // The travel has no length but still matters: it makes the next pen pixel count as the
        // first, which is then offered the whole mask.
        pPaper->MovePen(x0, y0, x0, y0);
        pPaper->DrawSegment(x0, y0, x1, y1);
    }
};

// These are the values the Microsoft C runtime's rand() returns after srand(1). The smallest and
// largest entries matter too, because density is a threshold these values are compared with.
TEST(RandomTableTest, IsTheRuntimeGeneratorFromOne) {
    EXPECT_EQ(RandomTable[0], 41);
    EXPECT_EQ(RandomTable[1], 18467);
    EXPECT_EQ(RandomTable[2], 6334);
    EXPECT_EQ(RandomTable[3], 26500);
    EXPECT_EQ(RandomTable[4], 19169);
    EXPECT_EQ(*std::min_element(RandomTable.begin(), RandomTable.end()), 41);
    EXPECT_EQ(*std::max_element(RandomTable.begin(), RandomTable.end()), 32757);
}

TEST_F(PaperTest, NextRandomWrapsAfterTheLastEntry) {
    pPaper->ResetRandom();
    for (int i = 0; i < kRandomTableSize; ++i)
        pPaper->NextRandom();
    EXPECT_EQ(iRandomIndex, 0);
    EXPECT_EQ(pPaper->NextRandom(), 41);
}

// Pen size 0 offers one pixel per pen pixel, so the stroke uses the first two table entries. The
// threshold 3276 is 32767 / 10 rounded down, and a pixel is painted only when its random value is
// above it.
TEST_F(PaperTest, SoftBrushSkipsTheFirstPixelAndPaintsTheSecondAtDensityTen) {
    pPaper->SetBrushType(1);
    Stroke(100, 100, 102, 100);
    EXPECT_EQ(stage.Paper(100, 100), kWhite); // random value 41 <= 3276
    EXPECT_EQ(stage.Paper(101, 100), kRed);   // 18467
    EXPECT_EQ(stage.Paper(102, 100), kWhite); // the end point is not walked
}

TEST(PaperDensityTest, DensityDecidesHowMuchIsLaid) {
    struct Case {
        int density;
        int brush;
        bool anyPainted;
        bool allPainted;
    };
    for (const Case c :
         {Case{1, 1, false, false}, Case{1, 2, false, false}, Case{1, 4, false, false},
          Case{0, 1, false, false}, Case{-1, 1, true, true}, Case{-5, 2, true, true},
          Case{-1, 4, true, true}}) {
        SCOPED_TRACE(testing::Message() << "density " << c.density << " brush " << c.brush);
        Stage s(640, 480, 32, false);
        bPressureFormat = false;
        iPenSize = 0;
        iDensity = c.density;
        crColor0 = crColor1 = crColor2 = 0x02000000 | kRed;
        pPaper->SetBrushType(c.brush);
        pPaper->MovePen(50, 50, 50, 50);
        pPaper->DrawSegment(50, 50, 90, 50);
        int painted = 0;
        for (int x = 50; x < 90; ++x)
            painted += s.Paper(x, 50) == kRed;
        EXPECT_EQ(painted > 0, c.anyPainted);
        EXPECT_EQ(painted == 40, c.allPainted);
    }
}

TEST_F(PaperTest, PlainMaskOffersOnlyWhatThePreviousStampDidNotCover) {
    iPenSize = 1; // 2 x 2
    iDensity = -1;
    pPaper->SetBrushType(1);
    pPaper->MovePen(200, 200, 200, 200);
    pPaper->ResetRandom();
    pPaper->DrawSegment(200, 200, 201, 200);
    EXPECT_EQ(iRandomIndex, 4) << "the first pixel after a travel offers the whole mask";
    pPaper->DrawSegment(201, 200, 202, 200);
    EXPECT_EQ(iRandomIndex, 6) << "one pixel to the right offers the new column only";
    // The class-1 mask covers x - 1..x and y..y + 1.
    for (int x = 199; x <= 201; ++x)
        for (int y = 200; y <= 201; ++y)
            EXPECT_EQ(stage.Paper(x, y), kRed) << x << "," << y;
    EXPECT_EQ(stage.Paper(202, 200), kWhite);
    EXPECT_EQ(stage.Paper(199, 199), kWhite);
}

TEST_F(PaperTest, PressureMaskOffersEveryPixelAtEveryPenPixel) {
    bPressureFormat = true;
    iPenSize = 1; // five pixels: a core and four edges
    iDensity = -1;
    pPaper->SetBrushType(1);
    pPaper->MovePen(200, 200, 200, 200);
    pPaper->ResetRandom();
    pPaper->DrawSegment(200, 200, 202, 200);
    // Two pen pixels (200 and 201) times five mask pixels; the overlap between the stamps is
    // offered again, unlike with the plain mask.
    EXPECT_EQ(iRandomIndex, 10);
}

TEST_F(PaperTest, SoftEdgePixelsAreHalfWayToThePaper) {
    bPressureFormat = true;
    iPenSize = 1;
    iDensity = -1;
    crColor0 = 0x02000000 | RGB(0, 100, 200);
    pPaper->SetBrushType(1);
    Stroke(300, 300, 301, 300);
    EXPECT_EQ(stage.Paper(300, 300), RGB(0, 100, 200));
    // Each channel is averaged with the white paper and rounded down: (0 + 255) / 2 = 127, (100 +
    // 255) / 2 = 177, (200 + 255) / 2 = 227. Only x = 300 is walked, so the edges are blended
    // once.
    EXPECT_EQ(stage.Paper(300, 299), RGB(127, 177, 227));
    EXPECT_EQ(stage.Paper(301, 300), RGB(127, 177, 227));
}

TEST_F(PaperTest, DarkenNeverLightens) {
    iDensity = -1;
    crColor0 = 0x02000000 | RGB(40, 200, 90);
    pPaper->SetBrushType(1);
    Stroke(10, 10, 20, 10);
    crColor0 = 0x02000000 | RGB(100, 100, 100);
    pPaper->SetBrushType(2);
    Stroke(10, 10, 20, 10);
    // The darker value wins in each channel separately: min(40, 100), min(200, 100), min(90, 100).
    // The result can therefore be a colour that neither stroke had.
    EXPECT_EQ(stage.Paper(15, 10), RGB(40, 100, 90));
    Stroke(30, 30, 31, 30);
    EXPECT_EQ(stage.Paper(30, 30), RGB(100, 100, 100)) << "on white the pen colour is darker";
}

TEST_F(PaperTest, SmudgeStartsWithASampleAndSkipsNearbyPixels) {
    iDensity = -1;
    crColor0 = 0x02000000 | kRed;
    pPaper->SetBrushType(1);
    Stroke(100, 100, 110, 100); // a red line to pick up
    pPaper->SetBrushType(3);
    pSurfaces->iLastX = pSurfaces->iLastY = 0;
    pPaper->MovePen(105, 100, 105, 100);
    const int randomBefore = iRandomIndex;
    pPaper->DrawSegment(105, 100, 108, 100);
    EXPECT_EQ(iSampleX, 105) << "the first pen pixel only records the sample point";
    EXPECT_EQ(iRandomIndex, randomBefore) << "pixels within 2 of the sample are skipped";
    // This walks 108 to 111. 108 is 3 away from the sample at 105, so it stamps and becomes the
    // new sample; 109 and 110 are skipped; 111 is again 3 away and becomes the last sample.
    pPaper->DrawSegment(108, 100, 112, 100);
    EXPECT_EQ(iSampleX, 111) << "the pen moved more than 2 pixels: a new sample point";
    EXPECT_EQ(crColor0, 0x02000000 | kRed) << "the pen colour comes back after the stamp";
}

TEST_F(PaperTest, SmudgeOnBarePaperLaysNothing) {
    iDensity = -1;
    pPaper->SetBrushType(3);
    Stroke(400, 300, 420, 300);
    for (int x = 395; x < 425; ++x)
        EXPECT_EQ(stage.Paper(x, 300), kWhite) << x;
}

// The range 0 to 32767 is cut into thirds: up to 10921 gives crColor0, 10922 to 21844 gives
// crColor2, and 21845 upwards gives crColor1. Note that the middle third takes the third colour,
// not the second.
TEST_F(PaperTest, TextureThresholdsChooseTheSlot) {
    iDensity = -1;
    crColor0 = 0x02000001;
    crColor1 = 0x02000002;
    crColor2 = 0x02000003;
    pPaper->SetBrushType(4);
    struct Case {
        int t;
        COLORREF expected;
    };
    for (const Case c : {Case{10921, crColor0}, Case{10922, crColor2}, Case{21844, crColor2},
                         Case{21845, crColor1}, Case{0, crColor0}, Case{32767, crColor1}}) {
        iTexture[2 * 8 + 5] = c.t;
        COLORREF colour = crColor0;
        ASSERT_TRUE(pPaper->BrushPixel(nullptr, 0, 0, 2, 5, &colour, false));
        EXPECT_EQ(colour, c.expected) << c.t;
    }
}

TEST_F(PaperTest, PixelsOffThePaperAreNeverPainted) {
    iDensity = -1;
    iPenSize = 4;
    pPaper->SetBrushType(1);
    pPaper->SetPaperRect(100, 100); // paper 100..539 x 100..379
    pPaper->ClearPaper();
    // The stroke starts on the paper's bottom right corner, so the mask hangs over both edges. The
    // right and bottom bounds are exclusive: 538 and 378 are the last coordinates painted.
    Stroke(539, 379, 545, 385);
    EXPECT_EQ(stage.Paper(538, 378), kRed);
    EXPECT_NE(stage.Paper(539, 378), kRed) << "x equal to the right edge";
    EXPECT_NE(stage.Paper(538, 379), kRed) << "y equal to the bottom edge";
}

TEST_F(PaperTest, UnknownBrushTypesMoveTheHandAndPaintNothing) {
    iDensity = -1;
    for (int type : {0, 5, -3}) {
        pPaper->SetBrushType(type);
        const int before = iRandomIndex;
        Stroke(20, 200, 60, 200);
        EXPECT_EQ(iRandomIndex, before);
        for (int x = 15; x < 65; ++x)
            EXPECT_EQ(stage.Paper(x, 200), kWhite);
    }
}

TEST(PaperPenSizeTest, PenSizesOutsideTheMasksUseTheNearestClass) {
    for (int size : {-7, 99}) {
        Stage s(640, 480, 32, false);
        bPressureFormat = false;
        iDensity = -1;
        crColor0 = 0x02000000 | kRed;
        iPenSize = size;
        pPaper->SetBrushType(1);
        pPaper->MovePen(100, 100, 100, 100);
        pPaper->DrawSegment(100, 100, 101, 100);
        const int expected = size < 0 ? 1 : 32; // class 0 or class 4
        int painted = 0;
        for (COLORREF c : s.PaperPixels())
            painted += c == kRed;
        EXPECT_EQ(painted, expected) << size;
    }
}

TEST(PaperSegmentTest, ZeroLengthSegmentDrawsNothingButLowersThePen) {
    Stage s(640, 480, 32, true);
    iDensity = -1;
    iPenSize = 2;
    crColor0 = 0x02000000 | kRed;
    pPaper->SetBrushType(1);
    pPaper->MovePen(250, 250, 250, 250);
    ASSERT_EQ(pSurfaces->iPenState, 0);
    pPaper->DrawSegment(250, 250, 250, 250);
    EXPECT_EQ(pSurfaces->iPenState, 1);
    // Because the flag survives, a stroke that begins with a repeated point still gets its whole
    // first mask once the pen really moves.
    EXPECT_TRUE(bFirstPixel) << "a zero-length segment leaves the first-pixel flag set";
    EXPECT_EQ(s.Paper(250, 250), kWhite);
}

TEST_F(PaperTest, FillPaperPaintsThePaperAndMarksTheWholeScreen) {
    pPaper->SetPaperRect(20, 10);
    crColor0 = 0x02000000 | RGB(1, 2, 3);
    pPaper->FillPaper();
    EXPECT_EQ(stage.Paper(20, 10), RGB(1, 2, 3));
    // The paper's right and bottom are 640 - 20 - 1 = 619 and 480 - 10 - 1 = 469, both exclusive,
    // so this is the last pixel filled.
    EXPECT_EQ(stage.Paper(619 - 1, 469 - 1), RGB(1, 2, 3));
    EXPECT_EQ(crPaper, 0x02000000 | RGB(1, 2, 3));
    EXPECT_EQ(pSurfaces->rcDirty[0], (RECT{0, 0, 639, 479}));
    EXPECT_EQ(pSurfaces->rcDirty[1], (RECT{0, 0, 639, 479}));
}

TEST(PaperEightBitTest, ColoursAreMatchedToThePaletteAndReplaysAreIdentical) {
    std::vector<COLORREF> first;
    for (int run = 0; run < 2; ++run) {
        // Each run builds its own stage and sets the same globals. The second run matches only if
        // the random position also starts out the same, as it decides which pixels are laid at
        // density 3.
        Stage s(640, 480, 8, true);
        bPressureFormat = false;
        iDensity = 3;
        iPenSize = 3;
        crColor0 = 0x02000000 | RGB(250, 10, 10);
        pPaper->SetBrushType(1);
        pPaper->MovePen(0, 0, 100, 100);
        pPaper->DrawSegment(100, 100, 300, 180);
        pPaper->SetBrushType(3);
        pPaper->MovePen(300, 180, 120, 100);
        pPaper->DrawSegment(120, 100, 320, 190);
        EXPECT_EQ(s.Paper(200, 140) & 0xFF000000, 0u);
        if (run == 0)
            first = s.PaperPixels();
        else
            EXPECT_TRUE(first == s.PaperPixels());
    }
}

} // namespace
