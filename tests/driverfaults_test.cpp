// The driver and the saver window under what a user or a damaged file can bring: no drawing to
// show, tick intervals from any HandSpeed, files of millions of commands, banners in 8-bit modes
// across drawings, and a saved drawing resumed at another display mode.
#include "host/ResetAll.h"
#include "host/SaverProc.h"
#include "library/FileList.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/Gdi.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"
#include "playback/Driver.h"
#include "playback/RenderFile.h"
#include "state/DrawingState.h"
#include "surfaces/Surfaces.h"
#include "tests/support/DataFolder.h"
#include "tests/support/RenderFileBuilder.h"
#include "tests/support/SaverRun.h"
#include "tests/support/SaverWindow.h"
#include "tests/support/StateFileBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

using test::RenderFileBuilder;

constexpr WPARAM kKeyA = 0x41;
constexpr COLORREF kDesk = 0x005A5A5A;

std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size()))
        ++n;
    return n;
}

// Many short strokes: a drawing that lasts well beyond the ignore period.
std::string LongDrawing() {
    RenderFileBuilder b = RenderFileBuilder::Plain(320, 240).SetColor(0, 0x00204080).SetPenSize(1);
    for (int i = 0; i < 2000; ++i) {
        const WORD y = WORD(10 + (i % 200));
        b.Stroke({{20, y}, {24, y}});
    }
    return b.Bytes();
}

// The saver's own window on the headless backend and the virtual clock, run by the framework's
// message loop, with input scripted at clock times.
struct WindowTest : test::SaverWindowTest {
    // The data folder's settings with these lines of [Configuration] and the debug log on.
    void Start(const std::string& configuration) {
        data->Settings("Debug=1\n" + configuration);
        Open();
    }
    void Key(std::uint64_t atMs) { Screen().ScheduleInput(atMs, hwnd, WM_KEYDOWN, kKeyA, 0); }
    // The presented screen's pixel, 0x00RRGGBB.
    std::uint32_t Shown(int x, int y) {
        return Screen()
            .Screen()[std::size_t(y) * std::size_t(Screen().ModeWidth()) + std::size_t(x)];
    }
};

TEST_F(WindowTest, WithoutDrawingsTheDeskShowsANoteAndInputClosesAfterTheIgnorePeriod) {
    struct Case {
        const char* what;
        bool missing;
        const char* mode;
    } cases[] = {
        {"empty folder", false, ""},
        {"missing folder", true, ""},
        {"empty folder, 24-bit", false, "DisplayMode=640x480 - True Color (24-bit)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const std::string folder = c.missing ? data->tmp.File("nowhere/") : data->Path();
        data->RawSettings("[Configuration]\nDataPath=" + folder + "\nMagic=5\n" + c.mode);
        testing::internal::CaptureStderr();
        Open();
        Key(3000);
        RunUntil([] { return false; }, 4000);
        EXPECT_FALSE(quit) << "a key in the ignore period";
        EXPECT_EQ(drawState, DS_START);

        // The desk, and a note in its middle.
        ASSERT_TRUE(Screen().Exclusive());
        ASSERT_EQ(Screen().ModeWidth(), 640);
        const std::uint32_t desk = Shown(5, 5);
        EXPECT_EQ(desk, kDesk);
        EXPECT_EQ(Shown(634, 474), desk);
        EXPECT_NE(Shown(320, 240), desk);
        EXPECT_EQ(Shown(320 - 110, 240 - 8), 0x00B4B4B4u) << "the note's grey panel";
        EXPECT_EQ(Shown(320 - 130, 240), desk) << "the note is about 235 pixels wide";

        Key(7000);
        ASSERT_TRUE(RunToEnd(8000)) << "a key after the ignore period closes the saver";
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Count(err, "vellium: no drawing to show: " + folder +
                                 " holds no render file that opens\n"),
                  1u)
            << err;
    }
}

TEST_F(WindowTest, NoHandSpeedKeepsTheTicksApartForMoreThanATenthOfASecond) {
    // 3000000000 typed into the dialog is stored as -1294967296.
    for (const char* speed : {"HandSpeed=-100000\n", "HandSpeed=-1294967296\n",
                              "HandSpeed=-2147483648\nSpeed=-2147483648\n", "HandSpeed=0\n"}) {
        SCOPED_TRACE(speed);
        TearDown();
        SetUp();
        data->Put("a.rdr", LongDrawing());
        Start(std::string(speed) + "HideHand=1\n");
        RunUntil([] { return false; }, 2000);
        EXPECT_GE(Count(data->Log(), "State: DS_DRAWING\n"), 15u);
        // The tick after the ignore period allows the close at once.
        Key(6100);
        ASSERT_TRUE(RunToEnd(6300));
    }
}

TEST_F(WindowTest, NoMagicOrDelayKeepsInputOutForMoreThanHalfAMinute) {
    // The largest values a file can hold, the least, and ones the dialog wraps when it writes
    // them back; the drawing is over at once, so the key comes in the pause between drawings.
    for (const char* values : {"Magic=2147483647\nDelay=2147483647\n", "Magic=-2147483648\n",
                               "Magic=-1294967296\nDelay=-1294967296\n"}) {
        SCOPED_TRACE(values);
        TearDown();
        SetUp();
        data->Put("a.rdr", RenderFileBuilder::Plain(320, 240).Stroke({{5, 5}, {9, 9}}).Bytes());
        Start(std::string(values) + "HideHand=1\n");
        ASSERT_TRUE(RunUntil([] { return drawState == DS_PAUSING; }, 5000));
        Key(31100);
        ASSERT_TRUE(RunToEnd(31300));
    }
}

TEST(TickBudgetTest, ATickOverMillionsOfCommandsEndsWithinAFrameOrTwo) {
    test::SaverRun run;
    // Zero bytes after the header read as colour changes: 40 million of them.
    const std::string header = RenderFileBuilder::Plain(320, 240).Bytes();
    run.data.Put("a.rdr", header);
    std::filesystem::resize_file(run.data.File("a.rdr"), 256u << 20);
    run.Start("HideHand=1\n");
    run.Tick();
    ASSERT_EQ(drawState, DS_DRAWING);
    clk::UseReal();
    const auto began = std::chrono::steady_clock::now();
    run.Tick();
    const auto took = std::chrono::steady_clock::now() - began;
    clk::UseVirtual();
    EXPECT_LT(took, std::chrono::milliseconds(250));
    EXPECT_EQ(drawState, DS_DRAWING);
    EXPECT_LT(iFileIndex, iFileLength);
    EXPECT_EQ((iFileIndex - int(header.size())) % 6, 0) << "the tick stops between commands";
}

TEST(TickBudgetTest, TicksCutShortDrawTheSamePicture) {
    RenderFileBuilder b = RenderFileBuilder::Plain(600, 400);
    for (int group = 0; group < 4; ++group) {
        for (int i = 0; i < 600; ++i)
            b.SetColor(0, COLORREF(0x00102030 * (i % 5 + 1))).FillPaper();
        b.SetColor(0, 0x00000080).SetPenSize(2);
        b.Stroke({{WORD(20 + 100 * group), 20}, {WORD(60 + 100 * group), 300}});
    }
    test::SaverRun run;
    run.data.Put("a.rdr", b.Bytes());
    run.Start("HideHand=1\n");
    ASSERT_GT(run.TickUntil(DS_PAUSING), 0);
    const auto whole = run.GetStage().PaperPixels();

    run.Start("HideHand=1\n");
    clk::UseReal();
    const int ticks = run.TickUntil(DS_PAUSING, 100000);
    clk::UseVirtual();
    ASSERT_GT(ticks, 0);
    EXPECT_TRUE(run.GetStage().PaperPixels() == whole);
}

TEST(TickBudgetTest, AnEndRequestedWhileAResumeReplaysStartsNothing) {
    test::SaverRun run;
    const std::string header = RenderFileBuilder::Plain(320, 240).Bytes();
    run.data.Put("a.rdr", header);
    std::filesystem::resize_file(run.data.File("a.rdr"), 256u << 20);
    const LONG far = LONG(250u << 20);
    const std::string state = test::StateFileBuilder(run.data.File("a.rdr"), far, 640 * 480)
                                  .Run(640 * 480, 0x00FFFFFF)
                                  .Bytes();
    run.data.Put("state.dat", state);
    run.Start("HideHand=1\n");
    scrnsave::RequestEnd();
    clk::UseReal();
    const auto began = std::chrono::steady_clock::now();
    run.Tick();
    const auto took = std::chrono::steady_clock::now() - began;
    clk::UseVirtual();
    scrnsave::Reset();
    EXPECT_LT(took, std::chrono::milliseconds(250));
    // Not started, so the signal's save finds nothing to save over the state.
    EXPECT_EQ(drawState, DS_START);
    SaveDrawingState();
    EXPECT_EQ(run.data.Get("state.dat"), state);
}

// A palette with only a few greys, in entries the 3-3-2 cube keeps for colours.
LOGPALETTE VioletPalette() {
    LOGPALETTE p = test::DefaultRenderPalette();
    for (int i = 0; i < 256; ++i)
        p.palPalEntry[i] = PALETTEENTRY{BYTE(i), 0, BYTE(255 - i / 2), 0};
    const BYTE greys[] = {0, 120, 180, 216, 255};
    for (int g = 0; g < 5; ++g)
        p.palPalEntry[200 + g] = PALETTEENTRY{greys[g], greys[g], greys[g], 0};
    return p;
}

TEST(BannerTest, TheBannersOfALaterDrawingTakeItsPalette) {
    test::SaverRun run;
    const auto drawing = [](const LOGPALETTE& palette) {
        return RenderFileBuilder()
            .Preamble(0x0031)
            .Header(600, 400)
            .Palette(palette)
            .Stroke({{10, 10}, {30, 10}})
            .Bytes();
    };
    run.data.Put("a.rdr", drawing(test::DefaultRenderPalette()));
    run.data.Put("b.rdr", drawing(VioletPalette()));
    run.Start("RandomOrder=0\nDelay=1\n", 640, 480, 8);
    // Drawings until b.rdr comes after another.
    for (int drawings = 0; drawings < 2 || strRenderFile.find("b.rdr") == std::string::npos;
         ++drawings) {
        ASSERT_LT(drawings, 5);
        ASSERT_GT(run.TickUntil(DS_PAUSING), 0);
        clk::Advance(2000);
        ASSERT_GT(run.TickUntil(DS_DRAWING), 0);
    }
    ASSERT_NE(pSurfaces->pSavingBanner, nullptr);
    HDC dc = nullptr;
    ASSERT_EQ(pSurfaces->pSavingBanner->GetDC(&dc), DD_OK);
    // The panel's grey, inside its raised edges and left of the text.
    EXPECT_EQ(GetPixel(dc, 4, 4), 0x00B4B4B4u);
    pSurfaces->pSavingBanner->ReleaseDC(dc);
}

// A drawing of a few strokes and settings, larger than the smaller screen.
std::string ResumedDrawing() {
    return RenderFileBuilder::Plain(600, 400)
        .SetColor(0, 0x00E0F0FF)
        .FillPaper()
        .SetColor(0, 0x00205080)
        .SetPenSize(2)
        .SetDensity(3)
        .Stroke({{10, 10}, {300, 200}, {500, 40}})
        .Stroke({{40, 300}, {560, 320}})
        .SetBrush(3)
        .Stroke({{30, 20}, {520, 330}})
        .SetBrush(1)
        .Stroke({{100, 380}, {400, 100}})
        .Bytes();
}

TEST(ResumeTest, AStateSavedAtAnotherModeGoesOnFromTheSameCommand) {
    struct Case {
        int fromW, fromH, toW, toH, bits;
        bool showHand;
    } cases[] = {
        {800, 600, 640, 480, 32, false},
        {640, 480, 1024, 768, 32, true},
        {1024, 768, 640, 480, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fromW) + " to " + std::to_string(c.toW));
        const std::string hand = c.showHand ? "HideHand=0\n" : "HideHand=1\n";
        test::SaverRun run;
        run.data.Put("a.rdr", ResumedDrawing());

        // What an uninterrupted run shows at the new mode after two strokes, and at the end.
        run.Start(hand, c.toW, c.toH, c.bits);
        for (int i = 0; i < 3; ++i)
            run.Tick();
        const int position = iFileIndex;
        const auto paper = run.GetStage().PaperPixels();
        const auto screen = backend::DefaultHeadless().Screen();
        ASSERT_GT(run.TickUntil(DS_PAUSING), 0);
        const auto finished = run.GetStage().PaperPixels();

        run.Start(hand, c.fromW, c.fromH, c.bits);
        for (int i = 0; i < 3; ++i)
            run.Tick();
        ASSERT_EQ(iFileIndex, position);
        SaveDrawingState();
        ASSERT_EQ(drawState, DS_IDLE);

        run.Start(hand, c.toW, c.toH, c.bits);
        run.Tick();
        ASSERT_EQ(drawState, DS_DRAWING);
        EXPECT_EQ(iFileIndex, position);
        EXPECT_TRUE(run.GetStage().PaperPixels() == paper);
        if (!c.showHand) {
            EXPECT_TRUE(backend::DefaultHeadless().Screen() == screen);
        }
        EXPECT_TRUE(run.data.Has("state.dat"));
        ASSERT_GT(run.TickUntil(DS_PAUSING), 0);
        EXPECT_TRUE(run.GetStage().PaperPixels() == finished);
        EXPECT_FALSE(run.data.Has("state.dat"));
    }
}

} // namespace
