// The playback driver: settings and speed values, the start of a drawing, the tick's states and
// transitions, resuming a saved drawing, and the debug log of whole drawings on the headless
// backend.
#include "playback/Driver.h"

#include "base/DebugLog.h"
#include "host/SaverProc.h"
#include "library/FileList.h"
#include "platform/system/Clock.h"
#include "platform/system/Faults.h"
#include "platform/windowing/Window.h"
#include "playback/Commands.h"
#include "playback/Paper.h"
#include "playback/RenderFile.h"
#include "state/DrawingState.h"
#include "surfaces/Surfaces.h"
#include "tests/support/DataFolder.h"
#include "tests/support/RenderFileBuilder.h"
#include "tests/support/SaverRun.h"
#include "tests/support/Stage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

namespace {

using test::RenderFileBuilder;

// A drawing of a few commands and three strokes, in the plain format, 600 x 400.
RenderFileBuilder SmallDrawing() {
    // Tests add up file offsets from these pieces: 4 bytes of preamble, 14 of header and 1032 of
    // palette make 1050, a colour, pen, density or brush command takes 6, and a stroke takes 6
    // plus 4 per point. The first stroke therefore ends at 1050 + 18 + 18 = 1086. Changing a
    // command here shifts the offsets expected further down.
    return RenderFileBuilder::Plain(600, 400)
        .SetColor(0, 0x000080FF)
        .SetPenSize(1)
        .SetDensity(4)
        .Stroke({{10, 10}, {120, 40}, {200, 200}})
        .SetBrush(2)
        .SetColor(0, 0x00402000)
        .Stroke({{300, 100}, {320, 300}})
        .Opcode(77)
        .Stroke({{50, 350}, {550, 350}});
}

struct DriverTest : ::testing::Test {
    test::SaverRun run;
    test::DataFolder& data = run.data;
    Stage* stage = nullptr;

    void TearDown() override { run.End(); }

    // A new run of the saver: its settings and a display mode, with the debug log on.
    void NewRun(const std::string& configuration, int width = 640, int height = 480,
                int bits = 32) {
        run.Start(configuration, width, height, bits);
        stage = &run.GetStage();
        SetDebugFlag(true);
    }
    void Tick() { run.Tick(); }
    // Ticks until drawState is `state`; answers the number of ticks, or -1 after `limit`.
    int TickUntil(int state, int limit = 1000) { return run.TickUntil(state, limit); }
    std::string Log() const { return data.Log(); }
    // True when the pieces occur in the log in this order.
    static bool InOrder(const std::string& log, std::initializer_list<std::string> pieces) {
        std::size_t at = 0;
        for (const std::string& p : pieces) {
            at = log.find(p, at);
            if (at == std::string::npos) return false;
            at += p.size();
        }
        return true;
    }
    static std::size_t Count(const std::string& log, const std::string& piece) {
        std::size_t n = 0;
        for (std::size_t at = log.find(piece); at != std::string::npos;
             at = log.find(piece, at + piece.size()))
            ++n;
        return n;
    }
};

// Thresholds are cut toward zero, not rounded: the normal one is 5 at speed 100 but 2 at 50 and -2
// at -50. The rows with 200 and -50 also show that speeds outside 0 to 100 are not clamped here.
TEST(SpeedValuesTest, TheTellingRows) {
    struct Row {
        int speed;
        float fSpeed;
        int thresholdLong, thresholdWide, thresholdNormal;
    };
    // The value for speed 10 is one float step below 0.1f. EXPECT_EQ compares exactly, so
    // computing the speed as 10 / 100.0f would fail this row.
    for (const Row r :
         {Row{10, 0.099999994f, 1, 0, 0}, Row{25, 0.25f, 2, 2, 1}, Row{50, 0.5f, 5, 4, 2},
          Row{75, 0.75f, 8, 6, 3}, Row{100, 1.0f, 11, 8, 5}, Row{0, 0.0f, 0, 0, 0},
          Row{1, 0.01f, 0, 0, 0}, Row{200, 2.0f, 23, 16, 10}, Row{-50, -0.5f, -5, -4, -2}}) {
        SCOPED_TRACE(r.speed);
        ComputeSpeedValues(r.speed);
        EXPECT_EQ(fSpeed, r.fSpeed);
        EXPECT_EQ(iThresholdLong, r.thresholdLong);
        EXPECT_EQ(iThresholdWide, r.thresholdWide);
        EXPECT_EQ(iThresholdNormal, r.thresholdNormal);
    }
}

// Delay is held within 1 to 600 and Magic within 5 to 30. The tick interval is 101 minus
// HandSpeed, so 100 gives 1, 1 gives 100 and the default of 51 matches a HandSpeed of 50.
// HandSpeed itself has no clamp, which is why 150 gives -49. For RandomOrder a nonzero number such
// as 5 counts as true.
TEST_F(DriverTest, PlaybackSettingsWithTheirDefaultsAndClamps) {
    struct Case {
        const char* configuration;
        int delay, magic, tick;
        bool showHand, ignoreMouse, random;
    };
    for (const Case c : {
             Case{"", 1, 5, 51, true, false, true},
             Case{"Delay=0\nMagic=0\n", 1, 5, 51, true, false, true},
             Case{"Delay=1000\nMagic=60\n", 600, 30, 51, true, false, true},
             Case{"Delay=45\nMagic=2\nHandSpeed=100\n", 45, 5, 1, true, false, true},
             Case{"Magic=31\nHandSpeed=1\nHideHand=1\n", 1, 30, 100, false, false, true},
             Case{"HandSpeed=150\nIgnoreMouse=1\nRandomOrder=0\n", 1, 5, -49, true, true, false},
             Case{"HideHand=0\nIgnoreMouse=0\nRandomOrder=5\n", 1, 5, 51, true, false, true},
         }) {
        SCOPED_TRACE(c.configuration);
        NewRun(c.configuration);
        ReadPlaybackSettings();
        EXPECT_EQ(iDelay, c.delay);
        EXPECT_EQ(iMagic, c.magic);
        EXPECT_EQ(iTickInterval, c.tick);
        EXPECT_EQ(bShowHand, c.showHand);
        EXPECT_EQ(bIgnoreMouse, c.ignoreMouse);
        EXPECT_EQ(bRandomOrder, c.random);
    }
}

// Settings are read in the block that runs while bFirstTime is true. The test changes the settings
// file between two drawings and expects the second one to keep the values of the first.
TEST_F(DriverTest, TheFirstDrawingReadsTheSettingsAndLaterOnesDoNot) {
    data.Put("a.rdr", SmallDrawing().Bytes());
    data.Put("b.rdr", SmallDrawing().Bytes());
    NewRun("Delay=7\nSpeed=100\nHandSpeed=60\nHideHand=1\nRandomOrder=0\n");
    tStart = clk::Seconds();
    const std::time_t created = tStart;
    // These are the values InitRunState leaves. They differ from the ones in the settings file, so
    // the checks after the tick prove that the tick did the reading.
    EXPECT_EQ(iTickInterval, 20);
    EXPECT_EQ(iDelay, 60);
    clk::Advance(5000);
    Tick();
    ASSERT_EQ(drawState, DS_DRAWING);
    // HandSpeed=60 gives 101 - 60 = 41.
    EXPECT_EQ(iTickInterval, 41);
    EXPECT_EQ(iDelay, 7);
    EXPECT_EQ(iThresholdLong, 11);
    EXPECT_FALSE(bShowHand);
    // The ignore period runs from the window's creation, not from the first drawing.
    EXPECT_EQ(tStart, created);
    EXPECT_FALSE(bFirstTime);

    data.Settings("Delay=3\nHandSpeed=1\nRandomOrder=0\n");
    // Forces a new start without waiting for the drawing and its pause to end.
    drawState = DS_START;
    const std::time_t started = tStart;
    clk::Advance(5000);
    Tick();
    ASSERT_EQ(drawState, DS_DRAWING);
    EXPECT_EQ(iDelay, 7);
    EXPECT_EQ(iTickInterval, 41);
    EXPECT_EQ(tStart, started);
    EXPECT_EQ(Count(Log(), "First time stuff\n"), 1u);
    // The 1a line belongs to the start of a later drawing; the first one goes through "First time
    // stuff" instead, so two starts leave one of each.
    EXPECT_EQ(Count(Log(), "StartNextRendering: 1a\n"), 1u);
}

// The offset is half the difference between screen and picture by integer division. A height of
// 483 on 480 gives -3 / 2 = -1, where a right shift would give -2. A width of 65535 gives -64895 /
// 2 = -32447, which also shows that the width is read as an unsigned 16-bit number.
TEST_F(DriverTest, ThePictureIsCentredWithOffsetsThatRoundTowardZero) {
    struct Case {
        int screenW, screenH, pictureW, pictureH, offsetX, offsetY;
    };
    for (const Case c : {Case{800, 600, 640, 480, 80, 60}, Case{640, 480, 640, 480, 0, 0},
                         Case{640, 480, 1000, 700, -180, -110}, Case{640, 480, 641, 483, 0, -1},
                         Case{640, 480, 0, 0, 320, 240}, Case{640, 480, 65535, 1, -32447, 239}}) {
        SCOPED_TRACE(testing::Message()
                     << c.pictureW << "x" << c.pictureH << " on " << c.screenW << "x" << c.screenH);
        data.Put("a.rdr", RenderFileBuilder::Plain(c.pictureW, c.pictureH).Bytes());
        NewRun("HideHand=1\n", c.screenW, c.screenH, 32);
        Tick();
        ASSERT_EQ(drawState, DS_DRAWING);
        EXPECT_EQ(iPictureWidth, c.pictureW);
        EXPECT_EQ(iPictureHeight, c.pictureH);
        EXPECT_EQ(iOffsetX, c.offsetX);
        EXPECT_EQ(iOffsetY, c.offsetY);
    }
}

// The block goes from the file to pLogPalette byte for byte, at 8 and at 32 bits per pixel. The
// odd version and the count of 77 must come through unchanged, and the entries past the 77th must
// be copied too.
TEST_F(DriverTest, ThePaletteBlockIsCopiedWhole) {
    LOGPALETTE palette = test::DefaultRenderPalette();
    palette.palVersion = 0x1234;
    palette.palNumEntries = 77;
    for (int i = 0; i < 256; ++i)
        palette.palPalEntry[i] = {BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
    RenderFileBuilder b;
    b.Preamble(0x0030).Header(320, 200).Palette(palette).Stroke({{1, 1}, {2, 2}});
    for (const int bits : {8, 32}) {
        SCOPED_TRACE(bits);
        data.Put("a.rdr", b.Bytes());
        NewRun("HideHand=1\n", 640, 480, bits);
        Tick();
        ASSERT_EQ(drawState, DS_DRAWING);
        // The pressure format has a preamble of 6 bytes instead of 4, so with the 14 bytes of
        // header the palette begins at 20 and the commands at 1052.
        EXPECT_EQ(std::memcmp(pLogPalette, b.Bytes().data() + 6 + 14, kLogPaletteSize), 0);
        EXPECT_TRUE(bPressureFormat);
        EXPECT_EQ(iFileIndex, 6 + 14 + 1032);
    }
}

// A short file still opens. Bytes that are present are used and the rest read as zero; 1049 is one
// byte short of the full 1050.
TEST_F(DriverTest, AFileTooShortForItsHeaderAndPaletteGivesZeros) {
    struct Case {
        std::size_t length;
        int width;
    };
    const RenderFileBuilder whole = RenderFileBuilder::Plain(300, 200);
    // Cut after the width's low byte, the width is that byte alone.
    for (const Case c :
         {Case{0, 0}, Case{5, 0}, Case{7, 44}, Case{8, 300}, Case{100, 300}, Case{1049, 300}}) {
        // The width occupies bytes 6 and 7. 300 is 0x012C, so a file of 7 bytes keeps just 0x2C,
        // which is 44, and one of 8 bytes has the full value.
        SCOPED_TRACE(c.length);
        data.Put("a.rdr", RenderFileBuilder(whole).Truncate(c.length).Bytes());
        NewRun("HideHand=1\n", 640, 480, 8);
        Tick();
        ASSERT_EQ(drawState, DS_DRAWING);
        EXPECT_EQ(iPictureWidth, c.width);
        const std::string& bytes = whole.Bytes();
        for (int i = 0; i < kLogPaletteSize; ++i) {
            // Palette byte i lies at file offset 18 + i. With a length of 100, bytes 0 to 81 come
            // from the file and those from 82 on must be zero.
            const std::size_t at = 4 + 14 + std::size_t(i);
            ASSERT_EQ(pLogPalette[i], at < c.length ? BYTE(bytes[at]) : 0) << i;
        }
        // No commands remain, so the first drawing tick must end the drawing instead of reading
        // past the data.
        Tick();
        EXPECT_EQ(drawState, DS_PAUSING);
    }
}

TEST_F(DriverTest, ADrawingWithoutCommandsEndsAtTheFirstDrawingTick) {
    data.Put("a.rdr", RenderFileBuilder::Plain(640, 480).Bytes());
    NewRun("HideHand=0\n");
    Tick();
    ASSERT_EQ(drawState, DS_DRAWING);
    // Moves the clock on so that the pause start can be told from the time the drawing was opened.
    clk::Advance(3000);
    Tick();
    EXPECT_EQ(drawState, DS_PAUSING);
    EXPECT_EQ(tPauseStart, clk::Seconds());
    // The hand went to (520, 300) and then below the screen.
    EXPECT_GT(pSurfaces->iLastY, 480);
    // The start of a first drawing logs a clearing as well. Searching after the drawing tick's
    // state line makes sure that the one found belongs to the end of the drawing.
    EXPECT_TRUE(InOrder(Log(), {"State: DS_DRAWING\n", "Clearing drawing sate!\n"}));
}

// A tick runs commands until it has completed a stroke, so the state changes before a stroke take
// effect in the same tick. Tests rely on this when they count ticks to stop between two particular
// strokes.
TEST_F(DriverTest, OneTickRunsEveryCommandUpToAndIncludingOneStroke) {
    data.Put("a.rdr", SmallDrawing().Bytes());
    NewRun("HideHand=1\n");
    Tick();
    const int header = 4 + 14 + 1032;
    const int firstStroke = header + 6 + 6 + 6 + 18;
    Tick();
    EXPECT_EQ(drawState, DS_DRAWING);
    EXPECT_EQ(iFileIndex, firstStroke);
    EXPECT_EQ(iDensity, 4);
    Tick();
    // The second drawing tick runs the brush (6), the colour (6) and a stroke of two points (6 + 8
    // = 14), ending at 1086 + 26 = 1112.
    EXPECT_EQ(iFileIndex, firstStroke + 6 + 6 + 14);
    EXPECT_EQ(iBrushType, 2);
    Tick();
    // The third stroke uses up the last bytes, but its tick stops after the stroke. The end of the
    // file is noticed one tick later.
    EXPECT_EQ(drawState, DS_DRAWING);
    Tick();
    EXPECT_EQ(drawState, DS_PAUSING);
    EXPECT_EQ(iFileIndex, int(SmallDrawing().Size()));

    // Commands without strokes all run in the one tick that ends the drawing.
    data.Put("a.rdr", RenderFileBuilder::Plain(640, 480)
                          .SetColor(1, 0x00FF00)
                          .SetPenSize(4)
                          .FillPaper()
                          .Opcode(9)
                          .SetDensity(7)
                          .Bytes());
    NewRun("HideHand=1\n");
    Tick();
    Tick();
    EXPECT_EQ(drawState, DS_PAUSING);
    EXPECT_EQ(iDensity, 7);
    EXPECT_EQ(iPenSize, 4);
}

// The pause is over once the difference in whole seconds reaches the delay. Leaving it takes two
// ticks: one sets DS_START and the next opens the drawing.
TEST_F(DriverTest, APauseLastsTheDelayInWholeSeconds) {
    data.Put("a.rdr", RenderFileBuilder::Plain(640, 480).Bytes());
    NewRun("HideHand=1\nDelay=3\n");
    Tick();
    Tick();
    ASSERT_EQ(drawState, DS_PAUSING);
    const std::time_t began = tPauseStart;
    // The last pass can bring the difference to exactly 2, so the pause is shown to hold at 0, 1
    // and 2 seconds.
    while (clk::Seconds() - began < 2) {
        clk::Advance(100);
        Tick();
        ASSERT_EQ(drawState, DS_PAUSING);
    }
    // No tick runs in this loop, so the single tick after it is the first to see the elapsed
    // delay.
    while (clk::Seconds() - began < 3)
        clk::Advance(100);
    Tick();
    EXPECT_EQ(drawState, DS_START);
    Tick();
    EXPECT_EQ(drawState, DS_DRAWING);
    EXPECT_TRUE(
        InOrder(Log(), {"State: DS_PAUSING\n", "State: DS_START\n", "StartNextRendering: 1a\n",
                        "\nSetStartIndex: 0\n", "StartNextRendering: 3\n",
                        "Erasing the background\n", "StartNextRendering: 4\n"}));
}

// The two cases differ in the log: an idle tick writes its state line and does nothing more, while
// a tick with bClosing set returns before it logs, whatever drawState is.
TEST_F(DriverTest, IdleAndClosingTicksDoNothing) {
    data.Put("a.rdr", SmallDrawing().Bytes());
    NewRun("HideHand=1\n");
    Tick();
    drawState = DS_IDLE;
    const int at = iFileIndex;
    Tick();
    Tick();
    EXPECT_EQ(drawState, DS_IDLE);
    EXPECT_EQ(iFileIndex, at);
    EXPECT_EQ(Count(Log(), "State: DS_IDLE\n"), 2u);

    drawState = DS_DRAWING;
    bClosing = true;
    const std::string before = Log();
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_EQ(Log(), before);
    EXPECT_EQ(iFileIndex, at);
    drawState = DS_START;
    Tick();
    EXPECT_EQ(drawState, DS_START);
    EXPECT_EQ(Log(), before);
}

// Setting DS_START by hand skips the work done at the end of a drawing. The hand is not sent below
// the screen and no clearing is logged, yet the next start must still reset the pen and take the
// other file.
TEST_F(DriverTest, TheNextDrawingKeyAbandonsTheDrawingWithoutEndingIt) {
    data.Put("a.rdr", SmallDrawing().Bytes());
    data.Put("b.rdr", RenderFileBuilder::Plain(200, 100).Stroke({{1, 1}, {5, 5}}).Bytes());
    NewRun("HideHand=0\nRandomOrder=0\n");
    Tick();
    Tick();
    // The order of the files in the list is not assumed, so the test notes which one came first
    // and derives the expected second one from it.
    const bool firstWasA = strRenderFile == data.File("a.rdr");
    const int lastY = pSurfaces->iLastY;
    drawState = DS_START;
    Tick();
    EXPECT_EQ(drawState, DS_DRAWING);
    EXPECT_EQ(strRenderFile, data.File(firstWasA ? "b.rdr" : "a.rdr"));
    EXPECT_EQ(iPictureWidth, firstWasA ? 200 : 600);
    EXPECT_EQ(iPenX, 0);
    EXPECT_LE(lastY, 480);
    // One clearing at the first drawing; none when the drawing was abandoned.
    EXPECT_EQ(Count(Log(), "Clearing drawing sate!\n"), 1u);
}

// The list's own order is left open: the first three drawings must be the three files, each once,
// and the fourth must repeat the first, which shows the wrap at the end of the list.
TEST_F(DriverTest, DrawingsFollowTheLibraryInListOrder) {
    for (const char* name : {"a.rdr", "b.rdr", "c.rdr"})
        data.Put(name, RenderFileBuilder::Plain(100, 100).Bytes());
    NewRun("HideHand=1\nRandomOrder=0\nDelay=1\n");
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i) {
        ASSERT_GT(TickUntil(DS_DRAWING), 0);
        shown.push_back(strRenderFile.substr(data.Path().size()));
        ASSERT_GT(TickUntil(DS_PAUSING), 0);
        // Gets past the one-second pause so that the next TickUntil can reach another drawing.
        clk::Advance(1000);
    }
    std::vector<std::string> sorted(shown.begin(), shown.begin() + 3);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"a.rdr", "b.rdr", "c.rdr"}));
    EXPECT_EQ(shown[3], shown[0]);
}

// bFirstTime is cleared only by a start that succeeds. Until then drawState stays DS_START, and a
// tick goes through the whole first-time block again, including the look for a saved drawing.
TEST_F(DriverTest, WhenNothingOpensEveryTickTriesAgainFromTheStart) {
    NewRun("HideHand=1\n"); // no drawings and no splash.rdr
    for (int i = 0; i < 3; ++i) {
        Tick();
        EXPECT_EQ(drawState, DS_START);
        EXPECT_TRUE(bFirstTime);
    }
    const std::string log = Log();
    EXPECT_EQ(Count(log, "First time stuff\n"), 3u);
    EXPECT_EQ(Count(log, "GetDrawingState()\n"), 3u);
    EXPECT_EQ(Count(log, "SetStartIndex"), 0u);
    // A splash drawing that appears is taken at the next tick.
    data.Put("splash.rdr", RenderFileBuilder::Plain(100, 100).Bytes());
    Tick();
    EXPECT_EQ(drawState, DS_DRAWING);
    EXPECT_EQ(strRenderFile, data.File("splash.rdr"));
}

// The fault hits one attempt. The start gives up before step 3 and leaves bFirstTime set, so the
// second tick repeats the first-time block instead of going on with surfaces that were never
// created.
TEST_F(DriverTest, AFailedStartOfTheSurfacesIsRepeatedInFull) {
    data.Put("a.rdr", SmallDrawing().Bytes());
    NewRun("HideHand=1\n");
    faults::Inject(faults::Op::DirectDrawCreate, E_FAIL, 1);
    Tick();
    EXPECT_EQ(drawState, DS_START);
    EXPECT_TRUE(bFirstTime);
    EXPECT_EQ(Count(Log(), "StartNextRendering: 3\n"), 0u);
    Tick();
    EXPECT_EQ(drawState, DS_DRAWING);
    EXPECT_FALSE(bFirstTime);
    EXPECT_EQ(Count(Log(), "First time stuff\n"), 2u);
    EXPECT_EQ(Count(Log(), "StartNextRendering: 4\n"), 1u);
}

TEST_F(DriverTest, ANewDrawingStartsOnGreyWithWhitePaper) {
    data.Put("a.rdr", RenderFileBuilder::Plain(400, 300).Bytes());
    NewRun("HideHand=1\n");
    Tick();
    ASSERT_EQ(drawState, DS_DRAWING);
    // A 400 x 300 picture on 640 x 480 has offsets 120 and 90, so (2, 2) lies in the surround and
    // (320, 240) in the middle of the paper.
    EXPECT_EQ(stage->Paper(2, 2), 0x005A5A5Au);
    EXPECT_EQ(stage->Paper(320, 240), 0x00FFFFFFu);
    EXPECT_EQ(crColor0, 0x00BFBFBFu);
    // The top byte is set too, so this is not the same value as the white 0x00FFFFFF read from the
    // paper.
    EXPECT_EQ(crColor1, 0xFFFFFFFFu);
    EXPECT_EQ(iBrushType, 1);
}

// Saves after the second stroke, begins a new run and compares position, brush, pen, colours and
// canvas. Both file formats are tried because the smallest pen size is restored only for the
// pressure format.
TEST_F(DriverTest, AResumedDrawingGoesOnWhereItWasSaved) {
    for (const bool pressure : {false, true}) {
        SCOPED_TRACE(pressure ? "pressure" : "plain");
        RenderFileBuilder b;
        b.Preamble(pressure ? 0x0030 : 0x0031).Header(600, 400).Palette();
        b.SetColor(0, 0x000080FF).SetPenSize(3).SetDensity(3);
        b.Stroke({{10, 10}, {test::WithPressure(120, 15), 40}, {200, 200}});
        b.SetBrush(4).SetColor(1, 0x00FF00).SetColor(2, 0x0000FF).SetPenSize(1);
        b.Stroke({{300, 100}, {test::WithPressure(320, 2), 300}});
        b.SetBrush(3).Stroke({{100, 100}, {400, 300}});
        data.Put("a.rdr", b.Bytes());

        NewRun("HideHand=0\n");
        // The three ticks open the file, run the first stroke and run the second with the brush,
        // colours and pen set before it. The save thus falls between two commands, just before
        // SetBrush(3).
        Tick();
        Tick();
        Tick();
        const int savedPos = iFileIndex;
        const int penX = iPenX, penY = iPenY;
        const COLORREF c0 = crColor0, c1 = crColor1, c2 = crColor2;
        const auto canvas = stage->PaperPixels();
        SaveDrawingState();
        ASSERT_EQ(drawState, DS_IDLE);
        ASSERT_TRUE(data.Has("state.dat"));

        NewRun("HideHand=0\n");
        // Set to a known value so that the check can tell whether the resume wrote it: the
        // pressure format must give 1, which is the saved pen size here, and the plain format must
        // leave 0.
        iMinPenSize = 0;
        Tick();
        ASSERT_EQ(drawState, DS_DRAWING);
        EXPECT_EQ(iFileIndex, savedPos);
        EXPECT_EQ(iBrushType, 4);
        EXPECT_EQ(iPenSize, 1);
        EXPECT_EQ(iMinPenSize, pressure ? 1 : 0);
        EXPECT_EQ(iPenX, penX);
        EXPECT_EQ(iPenY, penY);
        EXPECT_EQ(crColor0, c0);
        EXPECT_EQ(crColor1, c1);
        EXPECT_EQ(crColor2, c2);
        EXPECT_EQ(stage->PaperPixels(), canvas);
        EXPECT_FALSE(bResume);
        // The state stays until its drawing ends.
        EXPECT_TRUE(data.Has("state.dat"));
        const std::string log = Log();
        // The file is first positioned at 0 for its header and palette and then at the saved
        // position. The saved canvas bits go in last, taking the place of the erased background.
        EXPECT_TRUE(InOrder(log, {"First time stuff\n", "GetDrawingState()\n",
                                  "returned pos: " + std::to_string(savedPos) + "\n",
                                  "Opened file " + data.File("a.rdr") + "\n",
                                  "\nSetStartIndex: 0\n", "StartNextRendering: 3\n",
                                  "\nSetStartIndex: " + std::to_string(savedPos) + "\n",
                                  "Setting bits\n", "StartNextRendering: 4\n"}));
        EXPECT_EQ(Count(log, "Erasing the background\n"), 0u);
        Tick();
        EXPECT_EQ(drawState, DS_DRAWING);
        EXPECT_EQ(iBrushType, 3);
        // The third stroke was the last command, so one more tick finds the end, and ending the
        // drawing removes the saved state.
        EXPECT_EQ(TickUntil(DS_PAUSING), 1);
        EXPECT_FALSE(data.Has("state.dat"));
    }
}

// Plays the drawing once without a break and once with a save after its second stroke, then
// compares all pixels of the finished papers. The strokes after the save use the smudge brush and
// light pressure, so values missing from the state file would show in the result.
TEST_F(DriverTest, AResumedDrawingEndsAsAnUninterruptedOneWould) {
    for (const bool pressure : {false, true}) {
        SCOPED_TRACE(pressure ? "pressure" : "plain");
        RenderFileBuilder b;
        b.Preamble(pressure ? 0x0030 : 0x0031).Header(600, 400).Palette();
        // What the state file does not hold: a density, a smallest pressure class, the position
        // in the random table, a filled paper colour for the smudge brush.
        b.SetColor(0, 0x00E0F0FF).FillPaper().SetColor(0, 0x00205080).SetPenSize(2).SetDensity(3);
        b.Stroke({{10, 10}, {test::WithPressure(300, 3), 200}, {500, 40}});
        b.Stroke({{40, 300}, {test::WithPressure(560, 12), 320}});
        b.SetBrush(3).Stroke({{30, 20}, {520, 330}});
        b.SetBrush(1).Stroke({{100, 380}, {test::WithPressure(400, 1), 100}});
        data.Put("a.rdr", b.Bytes());

        NewRun("HideHand=0\n");
        ASSERT_GT(TickUntil(DS_PAUSING), 0);
        const auto uninterrupted = stage->PaperPixels();

        NewRun("HideHand=0\n");
        Tick();
        Tick();
        Tick();
        SaveDrawingState();
        ASSERT_TRUE(data.Has("state.dat"));
        NewRun("HideHand=0\n");
        ASSERT_GT(TickUntil(DS_PAUSING), 0);
        EXPECT_TRUE(stage->PaperPixels() == uninterrupted);
    }
}

// Pen sizes run from 0 to 4. A saved 9 becomes 4, -3 becomes 0, and 2 stays as it is.
TEST_F(DriverTest, ASavedPenSizeOutsideTheClassesIsClamped) {
    data.Put("a.rdr", SmallDrawing().Bytes());
    for (const auto& [saved, used] : {std::pair<LONG, int>{9, 4}, {-3, 0}, {2, 2}}) {
        SCOPED_TRACE(saved);
        NewRun("HideHand=0\n");
        Tick();
        Tick();
        SaveDrawingState();
        std::string state = data.Get("state.dat");
        // Guards the write that follows: the pen size is a 4-byte number at offset 276 of the
        // state file.
        ASSERT_GE(state.size(), 300u);
        std::memcpy(state.data() + 276, &saved, 4);
        data.Put("state.dat", state);
        NewRun("HideHand=0\n");
        Tick();
        ASSERT_EQ(drawState, DS_DRAWING);
        EXPECT_EQ(iPenSize, used);
    }
}

// The resume fails at the missing file, and the same tick goes on to start another drawing at
// offset 1050. The stale state.dat is deleted, so the next run does not try it again.
TEST_F(DriverTest, ASavedDrawingWhoseFileIsGoneIsDropped) {
    data.Put("a.rdr", SmallDrawing().Bytes());
    data.Put("b.rdr", SmallDrawing().Bytes());
    NewRun("HideHand=1\nRandomOrder=0\n");
    Tick();
    Tick();
    // Either file may come first, so the test removes whichever was being drawn.
    const std::string interrupted = strRenderFile;
    SaveDrawingState();
    ASSERT_TRUE(data.Has("state.dat"));
    std::filesystem::remove(interrupted);

    NewRun("HideHand=1\nRandomOrder=0\n");
    Tick();
    ASSERT_EQ(drawState, DS_DRAWING);
    EXPECT_FALSE(bResume);
    EXPECT_NE(strRenderFile, interrupted);
    EXPECT_EQ(iFileIndex, 4 + 14 + 1032);
    EXPECT_FALSE(data.Has("state.dat"));
    EXPECT_EQ(Count(Log(), "Opened file"), 0u);
    EXPECT_EQ(Count(Log(), "Erasing the background\n"), 1u);
}

// A window whose procedure saves the drawing state, as the close request does; the hand
// animations of a stroke dispatch its message in the middle of the stroke.
// WM_USER + 8 saves and then closes at once, as if both close phases ran inside the stroke.
constexpr UINT kSave = WM_USER + 7, kSaveAndClose = WM_USER + 8;

// Calls SaveDrawingState from within message dispatch. During a stroke the file position lies
// inside a command, so the save has to wait until the stroke is complete; setting bClosing right
// after it takes that chance away.
LRESULT SavingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kSave || msg == kSaveAndClose) {
        SaveDrawingState();
        if (msg == kSaveAndClose) bClosing = true;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

HWND MakeSavingWindow() {
    WNDCLASSA wc;
    wc.lpfnWndProc = SavingProc;
    wc.lpszClassName = "SavingWindow";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "SavingWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
}

// The posted message is handled while the stroke runs. The save is held as pending and carried out
// after the stroke, so it records the start of the next command, 1086, and then leaves the driver
// idle.
TEST_F(DriverTest, ASaveAskedForInsideAStrokeRecordsTheNextCommand) {
    data.Put("a.rdr", SmallDrawing().Bytes());
    NewRun("HideHand=0\n");
    WNDCLASSA wc;
    wc.lpfnWndProc = SavingProc;
    wc.lpszClassName = "SavingWindow";
    RegisterClassA(&wc);
    HWND saver =
        CreateWindowExA(0, "SavingWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(saver, nullptr);
    Tick();
    ASSERT_EQ(drawState, DS_DRAWING);
    // Posted only once the drawing is open, so that it is still in the queue when the next tick
    // begins the stroke. The hand must be shown, since its animation is what dispatches messages.
    PostMessageA(saver, WM_USER + 7, 0, 0);
    Tick();
    const int afterStroke = 4 + 14 + 1032 + 6 + 6 + 6 + 18;
    EXPECT_EQ(iFileIndex, afterStroke);
    EXPECT_EQ(drawState, DS_IDLE);
    EXPECT_FALSE(bSavePending);
    const std::string state = data.Get("state.dat");
    ASSERT_GE(state.size(), 300u);
    LONG readPos = 0;
    // The read position is the 4-byte number at offset 260 of the state file.
    std::memcpy(&readPos, state.data() + 260, 4);
    EXPECT_EQ(readPos, afterStroke);
}

TEST_F(DriverTest, AStrokeCutByTheCloseIsNotSaved) {
    data.Put("a.rdr", SmallDrawing().Bytes());
    NewRun("HideHand=0\n");
    HWND saver = MakeSavingWindow();
    ASSERT_NE(saver, nullptr);
    Tick();
    PostMessageA(saver, kSaveAndClose, 0, 0);
    Tick();
    // The stroke stopped after its first point: there is no command start to record.
    EXPECT_EQ(iFileIndex, 4 + 14 + 1032 + 6 + 6 + 6 + 10);
    EXPECT_FALSE(bSavePending);
    EXPECT_EQ(drawState, DS_DRAWING);
    EXPECT_FALSE(data.Has("state.dat"));
}

// Feeds arbitrary bytes to the driver and requires each file to open and to end. The fixed seed
// makes the same files on every run, so a failing file number can be reproduced.
TEST_F(DriverTest, AnyBytesAsADrawingEndWithinTicksBoundedByTheirLength) {
    std::mt19937 random(1234);
    for (int file = 0; file < 40; ++file) {
        std::string bytes(std::size_t(random() % 3000), '\0');
        for (char& c : bytes)
            c = char(random() % 7 == 0 ? random() % 7 : random());
        // Even files get the plain preamble and those with remainder 1 the pressure preamble; the
        // others keep whatever bytes came up.
        if (file % 2 == 0 && bytes.size() > 2) bytes[0] = 0x31, bytes[1] = 0;
        if (file % 4 == 1 && bytes.size() > 2) bytes[0] = 0x30, bytes[1] = 0;
        SCOPED_TRACE(file);
        data.Put("a.rdr", bytes);
        NewRun("HideHand=1\n", 640, 480, file % 3 == 0 ? 8 : 32);
        Tick();
        ASSERT_EQ(drawState, DS_DRAWING);
        // The limit fails a driver that ticks on without moving through the file. A file of 3000
        // bytes would be allowed 1502 ticks and an empty one 2.
        EXPECT_GT(TickUntil(DS_PAUSING, int(bytes.size()) / 2 + 2), 0);
    }
}

// The whole debug log of one small drawing, from the first tick through its pause to the start of
// the next, byte for byte. The data folder is named relative to the current folder so that the
// log holds no temporary path.
TEST_F(DriverTest, TheDebugLogOfOneDrawingIsExactlyTheExpectedOne) {
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(data.tmp.Path());
    data.Put("a.rdr", SmallDrawing().Bytes());
    data.RawSettings("[Configuration]\nDataPath=art\nDelay=1\nHideHand=0\n");
    run.StartAsIs(640, 480, 8);
    SetDebugFlag(true);
    int ticks = 0;
    while (drawState != DS_PAUSING && ticks < 100) {
        Tick();
        ++ticks;
    }
    while (drawState == DS_PAUSING) {
        clk::Advance(400);
        Tick();
    }
    Tick();
    run.End();
    std::filesystem::current_path(old);
    const std::string expected = test::ReadFile(VELLIUM_FIXTURES "/one_drawing_debug.txt");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(data.Get("debug.txt"), expected);
}

} // namespace
