// A subsystem's reset gives back the values a run starts from: every global of the list, arrays
// and strings too, and the initial values are the documented ones.
#include "base/Globals.h"
#include "playback/Commands.h"
#include "playback/Driver.h"
#include "playback/Paper.h"
#include "playback/RenderFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

#define TEST_GLOBALS(X)                                                                            \
    X(int, iAnswer, 42)                                                                            \
    X(bool, bOn, true)                                                                             \
    X(std::string, strName, "start")                                                               \
    X(int[5], iRow, 1, 2, 3)                                                                       \
    X(RECT, rcBox, 1, 2, 3, 4)                                                                     \
    X(const char*, pText)
TEST_GLOBALS(VELLIUM_DEFINE_GLOBAL)

TEST(GlobalsTest, ListedGlobalsStartAndResetToTheirValues) {
    EXPECT_EQ(iAnswer, 42);
    iAnswer = 7;
    bOn = false;
    strName = "changed";
    std::fill(std::begin(iRow), std::end(iRow), 9);
    rcBox = RECT{9, 9, 9, 9};
    pText = "x";
    TEST_GLOBALS(VELLIUM_RESET_GLOBAL)
    EXPECT_EQ(iAnswer, 42);
    EXPECT_TRUE(bOn);
    EXPECT_EQ(strName, "start");
    EXPECT_EQ(std::vector<int>(std::begin(iRow), std::end(iRow)),
              (std::vector<int>{1, 2, 3, 0, 0}));
    EXPECT_EQ(rcBox, (RECT{1, 2, 3, 4}));
    EXPECT_EQ(pText, nullptr);
}

// What the engine's globals hold before anything runs: the tests' own statics are made after
// the engine's, which are constants.
struct Start {
    int drawState = ::drawState, iDelay = ::iDelay, iMagic = ::iMagic,
        iTickInterval = ::iTickInterval;
    bool bResume = ::bResume;
    int iBrushType = ::iBrushType, iPenSize = ::iPenSize, iDensity = ::iDensity,
        iMinPenSize = ::iMinPenSize;
} const start;

TEST(GlobalsTest, TheEngineStartsFromTheDocumentedValuesAndItsResetsGiveThemBack) {
    EXPECT_EQ(start.drawState, DS_START);
    EXPECT_EQ(start.iDelay, 60);
    EXPECT_EQ(start.iMagic, 5);
    EXPECT_EQ(start.iTickInterval, 20);
    EXPECT_TRUE(start.bResume);
    EXPECT_EQ(start.iBrushType, BRUSH_SOFT);
    EXPECT_EQ(start.iPenSize, 3);
    EXPECT_EQ(start.iMinPenSize, 0);
    EXPECT_EQ(start.iDensity, 10);

    drawState = DS_IDLE;
    iDelay = iMagic = iTickInterval = 1;
    bResume = false;
    strRenderFile = "a.rdr";
    iOffsetX = -3;
    iBrushType = BRUSH_TEXTURE;
    iPenSize = iDensity = iMinPenSize = 0;
    crColor2 = 0x123456;
    bSavePending = true;
    iTexture[kTextureSize - 1] = 5;
    iRandomIndex = 17;
    rcPaper = RECT{1, 1, 5, 5};
    buff[kRenderBufferSize - 1] = 0xAB;
    iFileIndex = 99;
    bPressureFormat = true;
    ResetDriverGlobals();
    ResetCommandGlobals();
    ResetPaperGlobals();
    ResetRenderFileGlobals();

    EXPECT_EQ(drawState, start.drawState);
    EXPECT_EQ(iDelay, start.iDelay);
    EXPECT_EQ(iMagic, start.iMagic);
    EXPECT_EQ(iTickInterval, start.iTickInterval);
    EXPECT_EQ(bResume, start.bResume);
    EXPECT_EQ(strRenderFile, "");
    EXPECT_EQ(iOffsetX, 0);
    EXPECT_EQ(iBrushType, start.iBrushType);
    EXPECT_EQ(iPenSize, start.iPenSize);
    EXPECT_EQ(iDensity, start.iDensity);
    EXPECT_EQ(iMinPenSize, start.iMinPenSize);
    EXPECT_EQ(crColor2, 0u);
    EXPECT_FALSE(bSavePending);
    EXPECT_EQ(iTexture[kTextureSize - 1], 0);
    EXPECT_EQ(iRandomIndex, 0);
    EXPECT_EQ(rcPaper, RECT{});
    EXPECT_EQ(buff[kRenderBufferSize - 1], 0);
    EXPECT_EQ(iFileIndex, 0);
    EXPECT_FALSE(bPressureFormat);
}

} // namespace
