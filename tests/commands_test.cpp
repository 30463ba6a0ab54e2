// The stroke command interpreter over small command streams: operands, pen state, pressure,
// the coordinate mask and bound, hand thresholds, the pen position and cut-off data.
#include "playback/Commands.h"

#include "host/SaverProc.h"
#include "playback/Driver.h"
#include "playback/Paper.h"
#include "playback/RenderFile.h"
#include "surfaces/Surfaces.h"
#include "tests/support/DataFolder.h"
#include "tests/support/RenderFileBuilder.h"
#include "tests/support/Stage.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

using test::RenderFileBuilder;
using test::RenderPoint;
using test::WithPressure;

constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr int kLong = 101, kWide = 102, kNormal = 103;

// A 32-bit stage with the hand hidden and white paper; the command streams are read from files
// without preamble, header or palette, straight from offset 0.
struct CommandsTest : ::testing::Test {
    test::DataFolder data;
    std::unique_ptr<Stage> stage;
    int files = 0;

    void SetUp() override { NewStage(); }
    void NewStage() {
        // The old stage goes first: assigning the new one directly would construct it while the
        // old one still lived, with both using process-wide globals such as pSurfaces. Tests set
        // globals of their own after this call.
        stage.reset();
        stage = std::make_unique<Stage>(640, 480, 32, false);
        iThresholdLong = kLong;
        iThresholdWide = kWide;
        iThresholdNormal = kNormal;
        crColor0 = 0x020000FF;
        iDensity = -1; // every offered pixel is painted
        iPenSize = 0;
    }
    // Each stream gets a file name of its own, c0.rdr, c1.rdr and so on, also after a new stage. A
    // failed ASSERT_TRUE leaves only this helper, and the caller still runs on.
    void Open(const RenderFileBuilder& b) {
        const std::string name = "c" + std::to_string(files++) + ".rdr";
        data.Put(name, b.Bytes());
        ASSERT_TRUE(OpenRenderFile(data.File(name)));
        SetStartIndex(0);
    }
    // Runs every command of the stream as the drawing tick does.
    void Run(const RenderFileBuilder& b) {
        // Nothing is reset between calls, so a second Run goes on with the pen, colours and brush
        // left by the first.
        Open(b);
        WORD opcode = 0;
        while (ReadRenderData(&opcode, 2))
            RunCommand(opcode);
    }
    // Runs the first command only; answers the bytes it consumed after its opcode.
    int RunOne(const RenderFileBuilder& b) {
        Open(b);
        WORD opcode = 0;
        EXPECT_TRUE(ReadRenderData(&opcode, 2));
        // Taken after the opcode was read, so its two bytes are not part of the answer.
        const int before = iFileIndex;
        RunCommand(opcode);
        return iFileIndex - before;
    }
    bool Painted(int x, int y) const { return stage->Paper(x, y) != kWhite; }
};

TEST_F(CommandsTest, SetColorStoresFlaggedColoursInTheSlotOfTheTopBits) {
    struct Case {
        DWORD word;
        COLORREF c0, c1, c2;
    };
    // Bits 28 to 31 choose the slot, and a slot number above 2 stores nothing. The rest of the top
    // byte is replaced by 0x02: 0x0F123456 goes to slot 0 as 0x02123456. The marker k equals none
    // of the stored values, so an untouched slot is recognised.
    constexpr COLORREF k = 0x11111111;
    for (const Case c : {Case{0x10FF0000, k, 0x02FF0000, k}, Case{0x30FF0000, k, k, k},
                         Case{0x00123456, 0x02123456, k, k}, Case{0x0F123456, 0x02123456, k, k},
                         Case{0x20ABCDEF, k, k, 0x02ABCDEF}, Case{0xF0000000, k, k, k},
                         Case{0x00000000, 0x02000000, k, k}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        crColor0 = crColor1 = crColor2 = k;
        EXPECT_EQ(RunOne(RenderFileBuilder().SetColorWord(c.word)), 4);
        EXPECT_EQ(crColor0, c.c0);
        EXPECT_EQ(crColor1, c.c1);
        EXPECT_EQ(crColor2, c.c2);
    }
}

TEST_F(CommandsTest, EachOpcodeConsumesItsOperandsAndUnknownOnesNothing) {
    struct Case {
        const char* name;
        RenderFileBuilder file;
        int consumed;
    };
    // A stroke reads a 4-byte count and 4 bytes for each point, so three points take 4 + 12 = 16.
    // A count of 1 or less still reads the first point, 8 bytes in all. The dwords added behind
    // give an interpreter that reads too far something to consume.
    const Case cases[] = {
        {"SetColor", RenderFileBuilder().SetColorWord(0x30000000), 4},
        {"SetBrush", RenderFileBuilder().SetBrush(1), 4},
        {"SetPenSize", RenderFileBuilder().SetPenSize(0), 4},
        {"FillPaper", RenderFileBuilder().FillPaper(0xDEADBEEF), 4},
        {"SetDensity", RenderFileBuilder().SetDensity(DWORD(-1)), 4},
        {"Stroke of 3", RenderFileBuilder().Stroke({{1, 1}, {2, 2}, {3, 3}}), 16},
        {"Stroke of 1", RenderFileBuilder().Stroke({{1, 1}}).Dword(0x12345678), 8},
        {"Stroke of 0", RenderFileBuilder().StrokeWithCount(0, {{1, 1}}).Dword(7), 8},
        {"Stroke of -5", RenderFileBuilder().StrokeWithCount(-5, {{1, 1}}).Dword(7), 8},
        {"Stroke of INT_MIN", RenderFileBuilder().StrokeWithCount(INT_MIN, {{1, 1}}).Dword(7), 8},
        {"6", RenderFileBuilder().Opcode(6).Dword(0x00030003), 0},
        {"100", RenderFileBuilder().Opcode(100).Dword(0x00030003), 0},
        {"0xFFFF", RenderFileBuilder().Opcode(0xFFFF).Dword(0x00030003), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewStage();
        iPenX = 7;
        EXPECT_EQ(RunOne(c.file), c.consumed);
    }
}

TEST_F(CommandsTest, UnknownOpcodesChangeNothing) {
    Run(RenderFileBuilder().Stroke({{10, 10}, {40, 10}}));
    const auto before = stage->PaperPixels();
    const int penX = iPenX, size = iPenSize, brush = iBrushType, density = iDensity;
    const COLORREF c0 = crColor0;
    Run(RenderFileBuilder().Opcode(6).Opcode(1234).Opcode(0xFFFF));
    EXPECT_EQ(stage->PaperPixels(), before);
    EXPECT_EQ(iPenX, penX);
    EXPECT_EQ(iPenSize, size);
    EXPECT_EQ(iBrushType, brush);
    EXPECT_EQ(iDensity, density);
    EXPECT_EQ(crColor0, c0);
}

TEST_F(CommandsTest, PenSizeAndDensityAreKeptInTheRangeTheBrushesCanUse) {
    struct Case {
        bool pressure;
        DWORD size;
        int penSize, minPenSize;
    };
    // The operand is taken as signed and held to 0 to 4: 0xFFFFFFFF is -1 and becomes 0, while 7
    // becomes 4. The minimum follows the size only in the pressure format; otherwise the 9 stays.
    for (const Case c :
         {Case{false, 2, 2, 9}, Case{true, 2, 2, 2}, Case{true, 4, 4, 4}, Case{true, 7, 4, 4},
          Case{false, 0xFFFFFFFF, 0, 9}, Case{true, 0x80000000, 0, 0}, Case{true, 1000000, 4, 4}}) {
        SCOPED_TRACE(testing::Message() << c.size << (c.pressure ? " pressure" : " plain"));
        bPressureFormat = c.pressure;
        iMinPenSize = 9;
        RunOne(RenderFileBuilder().SetPenSize(c.size));
        EXPECT_EQ(iPenSize, c.penSize);
        EXPECT_EQ(iMinPenSize, c.minPenSize);
    }
    for (const auto& [operand, density] :
         {std::pair<DWORD, int>{0, 1}, {25, 25}, {0xFFFFFFFF, -1}, {1, 1}}) {
        // Density 0 is raised to 1, while -1 passes unchanged as the value that paints every
        // offered pixel.
        RunOne(RenderFileBuilder().SetDensity(operand));
        EXPECT_EQ(iDensity, density) << operand;
    }
}

TEST_F(CommandsTest, SetBrushChoosesTheBrushAndItsHand) {
    RunOne(RenderFileBuilder().SetBrush(3));
    EXPECT_EQ(iBrushType, 3);
    EXPECT_EQ(pSurfaces->iHandSet, 1);
    RunOne(RenderFileBuilder().SetBrush(4));
    EXPECT_EQ(iBrushType, 4);
    EXPECT_EQ(pSurfaces->iHandSet, 0);
}

TEST_F(CommandsTest, FillPaperFillsWithTheFirstColourSlot) {
    // The operand of FillPaper is consumed but not used as the colour. The index ends at 12 after
    // two commands of 2 + 4 bytes.
    Run(RenderFileBuilder().SetColor(0, 0x00336699).FillPaper(0x12345678));
    EXPECT_EQ(stage->Paper(320, 240), 0x00336699u);
    EXPECT_EQ(iFileIndex, 12);
}

TEST_F(CommandsTest, TheHandThresholdFollowsLengthBrushAndPenSize) {
    struct Case {
        int points, brush, penSize, threshold;
    };
    // Above 30 points the long threshold wins whatever the brush. Up to 30, pen sizes 3 and 4 give
    // the wide one, except with brush 3, and smaller sizes the normal one: brush 1 is wide at size
    // 3 and normal at 2.
    for (const Case c : {Case{31, 1, 0, kLong}, Case{31, 3, 4, kLong}, Case{30, 1, 3, kWide},
                         Case{30, 1, 2, kNormal}, Case{30, 3, 4, kNormal}, Case{2, 2, 4, kWide},
                         Case{1, 1, 0, kNormal}, Case{0, 4, 3, kWide}}) {
        SCOPED_TRACE(testing::Message()
                     << c.points << " points, brush " << c.brush << ", size " << c.penSize);
        NewStage();
        pPaper->SetBrushType(c.brush);
        iPenSize = c.penSize;
        std::vector<RenderPoint> points;
        // A count of 0 still needs one point in the file, because the stroke command reads its
        // first point regardless.
        for (int i = 0; i < std::max(c.points, 1); ++i)
            points.push_back({WORD(100 + i), 100});
        RunOne(RenderFileBuilder().StrokeWithCount(c.points, points));
        EXPECT_EQ(pSurfaces->iHandThreshold, c.threshold);
    }
}

TEST_F(CommandsTest, TheThresholdSeesThePenSizeLeftByThePreviousStroke) {
    bPressureFormat = true;
    // The threshold is chosen before the points change the pen. Pressure 15 raises the size to 4
    // during this stroke, which counts only for the threshold of the next one.
    Run(RenderFileBuilder().Stroke({{10, 10}, {WithPressure(20, 15), 10}}));
    EXPECT_EQ(pSurfaces->iHandThreshold, kNormal); // size 0 before the stroke
    EXPECT_EQ(iPenSize, 4);
    Run(RenderFileBuilder().Stroke({{10, 20}, {WithPressure(20, 0), 20}}));
    EXPECT_EQ(pSurfaces->iHandThreshold, kWide); // size 4 left by the first stroke
    EXPECT_EQ(iPenSize, 0);
}

TEST_F(CommandsTest, PressureValuesSelectThePenSizeClass) {
    const int classes[16] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    bPressureFormat = true;
    for (int p = 0; p < 16; ++p) {
        iMinPenSize = 0;
        // A starting size of 3 shows that low pressure really brings the size down; with the
        // minimum at 0 the lowest class gets through.
        iPenSize = 3;
        Run(RenderFileBuilder().Stroke({{10, 10}, {WithPressure(20, p), 10}}));
        EXPECT_EQ(iPenSize, classes[p]) << "pressure " << p;
        EXPECT_EQ(iCurX, 20);
    }
}

TEST_F(CommandsTest, TheSmallestPenSizeIsTheLastSetPenSizeInThePressureFormat) {
    bPressureFormat = true;
    // SetPenSize(2) sets a minimum that the later streams keep. Pressure 0 is class 0 and pressure
    // 5 is class 1, both lifted to 2; pressure 13 is class 4 and stands.
    Run(RenderFileBuilder().SetPenSize(2).Stroke({{10, 10}, {WithPressure(20, 0), 10}}));
    EXPECT_EQ(iPenSize, 2);
    Run(RenderFileBuilder().Stroke({{10, 10}, {WithPressure(20, 13), 10}}));
    EXPECT_EQ(iPenSize, 4);
    Run(RenderFileBuilder().Stroke({{10, 10}, {WithPressure(20, 5), 10}}));
    EXPECT_EQ(iPenSize, 2);
}

TEST_F(CommandsTest, TheTopFourBitsOfXAreMaskedInBothFormats) {
    for (const bool pressure : {true, false}) {
        SCOPED_TRACE(pressure ? "pressure" : "plain");
        bPressureFormat = pressure;
        iPenSize = 1;
        iMinPenSize = 0;
        iOffsetX = 20;
        iOffsetY = 10;
        // 0xD123 splits into pressure 13, which is class 4, and x 0x123 = 291, so the pen ends at
        // 291 + 20 = 311. In the plain format the four bits are dropped as well, but the size
        // stays 1.
        Run(RenderFileBuilder().Stroke({{100, 50}, {0xD123, 50}}));
        EXPECT_EQ(iCurX, 0x123);
        EXPECT_EQ(iPenX, 291 + 20);
        EXPECT_EQ(iPenY, 60);
        EXPECT_EQ(iPenSize, pressure ? 4 : 1);
    }
}

TEST_F(CommandsTest, CoordinatesAbove1024AreDrawnAtZero) {
    iOffsetX = 5;
    iOffsetY = 7;
    // The bound is checked before the offset is added: 1024 is kept and gives 1024 + 5 = 1029,
    // while 2000 becomes 0 and gives 0 + 7 = 7.
    Run(RenderFileBuilder().Stroke({{10, 10}, {1024, 2000}}));
    EXPECT_EQ(iCurX, 1024);
    EXPECT_EQ(iCurY, 0);
    EXPECT_EQ(iPenX, 1029);
    EXPECT_EQ(iPenY, 7);
    Run(RenderFileBuilder().Stroke({{10, 10}, {1025, 30}}));
    EXPECT_EQ(iPenX, 5);
}

TEST_F(CommandsTest, TheFirstPointIsBoundButNeverMaskedNorReadForPressure) {
    // 0xD005 is above 1024: the first segment starts at x 0, not at the masked 5.
    bPressureFormat = true;
    iMinPenSize = 0;
    iPenSize = 0;
    Run(RenderFileBuilder().Stroke({{0xD005, 100}, {WithPressure(40, 0), 100}}));
    EXPECT_EQ(iPenSize, 0);
    const auto cut = stage->PaperPixels();
    NewStage();
    bPressureFormat = true;
    Run(RenderFileBuilder().Stroke({{0, 100}, {40, 100}}));
    EXPECT_EQ(stage->PaperPixels(), cut);
    NewStage();
    bPressureFormat = true;
    // A start at 5 gives another picture than the one kept in cut, so the comparison can tell a
    // masked first point from a bound one.
    Run(RenderFileBuilder().Stroke({{5, 100}, {40, 100}}));
    EXPECT_NE(stage->PaperPixels(), cut);
}

TEST_F(CommandsTest, AStrokeOfOnePointDrawsNothingAndKeepsThePenPosition) {
    iOffsetX = 3;
    iOffsetY = 4;
    Run(RenderFileBuilder().Stroke({{5, 5}, {50, 60}}));
    EXPECT_EQ(iPenX, 53);
    EXPECT_EQ(iPenY, 64);
    const auto before = stage->PaperPixels();
    for (const LONG count : {1, 0, -1}) {
        RunOne(RenderFileBuilder().StrokeWithCount(count, {{300, 300}}));
        EXPECT_EQ(iPenX, 53);
        EXPECT_EQ(iPenY, 64);
        EXPECT_EQ(stage->PaperPixels(), before);
    }
}

TEST_F(CommandsTest, ClosingStopsTheStrokeBeforeItsNextPoint) {
    Run(RenderFileBuilder().Stroke({{5, 5}, {50, 60}}));
    const auto before = stage->PaperPixels();
    bClosing = true;
    // The 4 bytes of the count and the 4 of the first point are consumed, then the closing flag
    // ends the stroke before its first segment, so the pen stays where the earlier stroke left it.
    EXPECT_EQ(RunOne(RenderFileBuilder().Stroke({{100, 100}, {200, 100}, {200, 200}})), 8);
    EXPECT_EQ(iPenX, 50);
    EXPECT_EQ(iPenY, 60);
    EXPECT_EQ(stage->PaperPixels(), before);
}

TEST_F(CommandsTest, AStrokeDrawsItsSegmentsAtTheOffsets) {
    iOffsetX = 100;
    iOffsetY = 50;
    Run(RenderFileBuilder().Stroke({{10, 10}, {30, 10}, {30, 40}}));
    // With the offsets the segments run from 110, 60 to 130, 60 and on to 130, 90. Pixel 15, 10
    // would be hit if the offsets were ignored. The pen position includes them, while iFromX and
    // iFromY stay in file coordinates.
    EXPECT_TRUE(Painted(115, 60));
    EXPECT_TRUE(Painted(130, 75));
    EXPECT_FALSE(Painted(15, 10));
    EXPECT_FALSE(Painted(200, 200));
    EXPECT_EQ(iPenX, 130);
    EXPECT_EQ(iPenY, 90);
    EXPECT_EQ(iFromX, 30);
    EXPECT_EQ(iFromY, 40);
}

TEST_F(CommandsTest, AnOperandCutByTheEndOfTheFileGetsZerosForItsMissingBytes) {
    // Two of the four operand bytes exist, so the word is 0x00001234: slot 0, stored with the 0x02
    // byte.
    Run(RenderFileBuilder().Opcode(0).Word(0x1234));
    EXPECT_EQ(crColor0, 0x02001234u);
}

TEST_F(CommandsTest, AnOperandBeyondTheEndKeepsTheValueItHadBefore) {
    Run(RenderFileBuilder().SetColorWord(0x10FF0000));
    // The slot is cleared by hand so that a new store shows. The lone opcode finds no operand
    // bytes, and the earlier 0x10FF0000 is used again, although it came from another file.
    crColor1 = 0;
    Run(RenderFileBuilder().Opcode(0));
    EXPECT_EQ(crColor1, 0x02FF0000u);
    Run(RenderFileBuilder().SetPenSize(2).Opcode(3));
    EXPECT_EQ(iPenSize, 2);
}

TEST_F(CommandsTest, AStrokeCutByTheEndEndsAtItsLastBytes) {
    // The last point (336, 352) loses bytes from the end: a word cut in half keeps its low byte
    // and gets a zero high byte, a word wholly missing keeps the value read before (10).
    const auto whole = RenderFileBuilder().Stroke({{10, 10}, {60, 10}, {336, 352}});
    struct Case {
        std::size_t cut;
        int penX, penY;
    };
    // 336 is 0x0150 and 352 is 0x0160. One byte less leaves y as 0x60 = 96, two leave y at the
    // earlier 10, three leave x as 0x50 = 80, and four leave the whole previous point 60, 10.
    for (const Case c : {Case{0, 336, 352}, Case{1, 336, 96}, Case{2, 336, 10}, Case{3, 80, 10},
                         Case{4, 60, 10}}) {
        SCOPED_TRACE(c.cut);
        NewStage();
        Run(RenderFileBuilder(whole).Truncate(whole.Size() - c.cut));
        EXPECT_EQ(iPenX, c.penX);
        EXPECT_EQ(iPenY, c.penY);
    }
}

TEST_F(CommandsTest, AStrokeOpcodeAloneAtTheEndDrawsNothing) {
    const auto whole = RenderFileBuilder().Stroke({{10, 10}, {60, 10}, {60, 60}});
    Run(whole);
    const auto expected = stage->PaperPixels();
    NewStage();
    Run(RenderFileBuilder(whole).Opcode(2));
    EXPECT_EQ(stage->PaperPixels(), expected);
    EXPECT_EQ(iPenX, 60);
    EXPECT_EQ(iPenY, 60);
}

// A stroke that announces far more points than its file holds: once the data has ended every
// further segment is the same empty one, so the result is that of a short count with the same
// remainder of empty segments.
TEST_F(CommandsTest, AHugePointCountInATinyFileEndsLikeItsShortEquivalent) {
    const std::vector<RenderPoint> points = {
        {10, 10}, {50, 10}, {50, 40}, {WithPressure(80, 9), 40}};
    for (const int brush : {1, 2, 3, 4}) {
        for (const bool pressure : {false, true}) {
            SCOPED_TRACE(testing::Message() << "brush " << brush << (pressure ? " pressure" : ""));
            // Both runs start from a new stage with the same settings, so a difference afterwards
            // can come from the count alone.
            auto replay = [&](LONG count) {
                NewStage();
                bPressureFormat = pressure;
                iMinPenSize = 1;
                crColor1 = 0x0200FF00;
                crColor2 = 0x02FF0000;
                pPaper->SetBrushType(brush);
                Run(RenderFileBuilder().StrokeWithCount(count, points));
            };
            replay(INT_MAX);
            EXPECT_LE(RenderFileBuilder().StrokeWithCount(INT_MAX, points).Size(), 40u);
            const auto picture = stage->PaperPixels();
            const int index = iRandomIndex, size = iPenSize, penX = iPenX, penY = iPenY;
            const std::vector<int> texture(iTexture, iTexture + 64);
            // Three real segments, one that runs into the end, then (INT_MAX - 5) % 25 empty ones.
            replay(LONG(5 + (INT_MAX - 5) % 25));
            // INT_MAX - 5 = 2147483642 leaves 17 on division by 25, so the short count is 22. The
            // empty segments it lacks come in whole groups of 25 and must show neither in the
            // picture nor in the random index or the texture.
            EXPECT_EQ(stage->PaperPixels(), picture);
            EXPECT_EQ(iRandomIndex, index);
            EXPECT_EQ(iPenSize, size);
            EXPECT_EQ(iPenX, penX);
            EXPECT_EQ(iPenY, penY);
            EXPECT_EQ(std::vector<int>(iTexture, iTexture + 64), texture);
        }
    }
}

TEST_F(CommandsTest, EmptyTextureSegmentsRefillTheTextureEveryTime) {
    // Every segment of this stroke is empty, so each one refills the texture: 64 random draws.
    pPaper->SetBrushType(4);
    Run(RenderFileBuilder().StrokeWithCount(INT_MAX, {{10, 10}, {10, 10}}));
    // INT_MAX points make INT_MAX - 1 segments, and 64LL keeps the product, 137438953344, from
    // overflowing a 32-bit int. The last refill begins 64 draws before the end, so the first
    // texture entry is the table value at draws - 64.
    const long long draws = 64LL * (INT_MAX - 1LL);
    EXPECT_EQ(iRandomIndex, int(draws % kRandomTableSize));
    EXPECT_EQ(iTexture[0], RandomTable[std::size_t((draws - 64) % kRandomTableSize)]);
}

} // namespace
