// Strokes and travels against what a damaged or hostile file and an impatient user bring: paper
// of a colour the display's format rounds, travels to points far off the screen, input and end
// requests in the middle of long strokes.
#include "playback/Commands.h"

#include "library/FileList.h"
#include "platform/backends/headless/Headless.h"
#include "platform/graphics/Gdi.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"
#include "playback/Driver.h"
#include "playback/Paper.h"
#include "playback/RenderFile.h"
#include "state/DrawingState.h"
#include "surfaces/Surfaces.h"
#include "tests/support/DataFolder.h"
#include "tests/support/RenderFileBuilder.h"
#include "tests/support/Stage.h"
#include "tests/support/SurfaceRig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using test::RenderFileBuilder;
using test::RenderPoint;

constexpr COLORREF kFlag = 0x02000000;
constexpr COLORREF kRed = 0x000000FF;

// The smudge brush drawn from bare paper across a solid band: what it picks up on the paper is
// bare paper and lays nothing, so the band keeps its colour. Paper that a fill made, in a colour
// that the paper copy's format rounds, is bare paper as much as white is.
class SmudgePaperTest : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Depths, SmudgePaperTest, ::testing::Values(8, 16, 24, 32),
                         test::DepthName);

TEST_P(SmudgePaperTest, BarePaperOfAnyColourIsNotDraggedIntoThePicture) {
    struct Case {
        const char* name;
        bool fill;
        COLORREF colour; // of the fill
    };
    const Case cases[] = {
        {"white paper", false, 0},
        {"paper filled in a colour the format rounds", true, 0x135B37},
        {"paper filled in a colour every format holds", true, 0x00FF00},
    };
    const RECT band{140, 200, 170, 260};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(640, 480, GetParam(), false);
        bPressureFormat = false;
        iPenSize = 4;
        if (c.fill) {
            crColor0 = kFlag | c.colour;
            pPaper->FillPaper();
        }
        HBRUSH red = CreateSolidBrush(kFlag | kRed);
        HDC dc = nullptr;
        ASSERT_EQ(pSurfaces->GetRenderDC(&dc), DD_OK);
        FillRect(dc, &band, red);
        pSurfaces->ReleaseRenderDC(dc);
        FillRect(pSurfaces->hdcPaper, &band, red);
        DeleteObject(red);
        const COLORREF bandColour = stage.Paper(band.left, band.top);

        crColor0 = kFlag | kRed;
        pPaper->SetBrushType(3);
        pPaper->MovePen(100, 230, 100, 230);
        pPaper->DrawSegment(100, 230, 200, 230);

        int changed = 0;
        for (int y = band.top; y < band.bottom; ++y)
            for (int x = band.left; x < band.right; ++x)
                if (stage.Paper(x, y) != bandColour) ++changed;
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(stage.Paper(172, 230), bandColour) << "the band is smudged on into the paper";
    }
}

// One refresh of the display at 60 Hz, rounded up: the longest a key may wait for a frame.
constexpr std::uint64_t kFrameMs = 17;

backend::Headless& Screen() {
    return backend::DefaultHeadless();
}

// The times at which keys reached a window of their own.
std::vector<std::uint64_t> g_keyTimes;

LRESULT KeyWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_KEYDOWN) g_keyTimes.push_back(clk::NowMs());
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// A saver-like stage with the hand shown (or hidden), a data folder for render files, and a
// window that notes when keys reach it. The virtual clock moves one refresh per frame.
struct StrokeRig {
    explicit StrokeRig(bool showHand = true)
        : stage(std::make_unique<Stage>(640, 480, 32, showHand)) {
        g_keyTimes.clear();
        WNDCLASSA wc;
        wc.lpfnWndProc = KeyWindowProc;
        wc.lpszClassName = "KeyWindow";
        RegisterClassA(&wc);
        keys = CreateWindowExA(0, "KeyWindow", "keys", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
        iThresholdLong = iThresholdWide = iThresholdNormal = 9;
        iDensity = -1; // every offered pixel is painted
        iPenSize = 2;
        bPressureFormat = false;
        crColor0 = kFlag | kRed;
        Screen().OnPresent([this] {
            ++frames;
            if (onFrame) onFrame();
        });
    }
    ~StrokeRig() {
        Screen().OnPresent(nullptr);
        stage.reset();
    }
    // Opens a command stream (no preamble, header or palette) as the driver would have it open.
    void Open(const RenderFileBuilder& b) {
        data.Put("s.rdr", b.Bytes());
        strRenderFile = data.File("s.rdr");
        ASSERT_TRUE(OpenRenderFile(strRenderFile));
        SetStartIndex(0);
    }
    // Runs the next command as the drawing tick does.
    void RunNext() {
        WORD opcode = 0;
        ASSERT_TRUE(ReadRenderData(&opcode, 2));
        RunCommand(opcode);
    }
    void KeyAt(std::uint64_t ms) { Screen().ScheduleInput(ms, keys, WM_KEYDOWN, 'X', 0); }

    test::DataFolder data;
    std::unique_ptr<Stage> stage;
    HWND keys = nullptr;
    std::uint64_t frames = 0;
    std::function<void()> onFrame;
};

// A stroke of `count` points going to and fro between two corners of the paper: each segment is
// hundreds of pixels long.
RenderFileBuilder& LongStroke(RenderFileBuilder& b, int count) {
    std::vector<RenderPoint> points;
    for (int i = 0; i < count; ++i)
        points.push_back(i % 2 ? RenderPoint{600, 440} : RenderPoint{40, 40});
    return b.Stroke(points);
}

// To and fro across the paper, a little lower each time, so that every segment paints.
std::vector<RenderPoint> DriftingStroke(int count) {
    std::vector<RenderPoint> points;
    for (int i = 0; i < count; ++i)
        points.push_back({WORD(i % 2 ? 620 : 20), WORD(20 + i * 7 / 10)});
    return points;
}

// A damaged file's first point, 65535 on both axes, lies 65000 pixels off the screen. The travel
// there and back is walked in full, but frames are made only where the hand can show.
TEST(TravelTest, ATravelFarOffTheScreenTakesTheFramesOnItOnly) {
    StrokeRig rig;
    RenderFileBuilder b;
    b.Stroke({{65535, 65535}, {0, 0}}).Stroke({{65535, 65535}, {0, 0}});
    rig.Open(b);
    iPenX = 320;
    iPenY = 240;
    const std::uint64_t start = clk::NowMs();
    rig.KeyAt(start + 300);
    rig.RunNext();
    rig.RunNext();
    // Each travel: the lift, at most a hundred frames to the margin around the screen, the
    // lowering; the segments, from 0, 0 to 0, 0, draw nothing.
    EXPECT_LT(clk::NowMs() - start, 5000u);
    EXPECT_LT(rig.frames, 250u);
    ASSERT_EQ(g_keyTimes.size(), 1u) << "the key is read during the travel";
    EXPECT_LE(g_keyTimes[0] - (start + 300), kFrameMs);
}

// What the screen shows during a travel, frame by frame with repeats left out, is what walking
// every point of it with MoveHand shows, however far off the screen its ends lie.
TEST(TravelTest, LeavingOutFramesOffTheScreenChangesNothingOnIt) {
    struct Case {
        int x0, y0, x1, y1;
    };
    const Case cases[] = {
        {-12000, -8000, 200, 120},    // from far off onto the screen
        {320, 240, 12000, 12000},     // from the screen far away
        {12000, 100, -12000, 300},    // across the screen
        {14000, 14000, 12000, -3000}, // never near it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0) + " to " +
                     std::to_string(c.x1) + "," + std::to_string(c.y1));
        std::vector<std::vector<std::size_t>> shown(2);
        std::uint64_t frames[2] = {};
        for (int run = 0; run < 2; ++run) {
            StrokeRig rig;
            auto& screens = shown[std::size_t(run)];
            rig.onFrame = [&screens] {
                const auto& px = Screen().Screen();
                const std::size_t h = std::hash<std::string_view>()(std::string_view(
                    reinterpret_cast<const char*>(px.data()), px.size() * sizeof px[0]));
                if (screens.empty() || screens.back() != h) screens.push_back(h);
            };
            pSurfaces->iHandThreshold = 9;
            if (run == 0) {
                pPaper->MovePen(c.x0, c.y0, c.x1, c.y1);
            } else {
                pSurfaces->LiftPen(c.x0, c.y0);
                LineDDA(
                    c.x0, c.y0, c.x1, c.y1,
                    [](int x, int y, LPARAM) { pSurfaces->DrawFrame(x, y, false); }, 0);
            }
            frames[run] = rig.frames;
        }
        EXPECT_EQ(shown[0], shown[1]);
        EXPECT_LT(frames[0] * 10, frames[1]) << "frames off the screen are left out";
    }
}

// Frames of strokes and travels read input: a key during a long stroke is answered within a
// frame, as in the lift and lower animations. With the hand hidden no frame is made; input is
// read all the same, once a frame's time (the test lets the clock run one millisecond for each
// pen pixel that reaches the screen).
TEST(StrokeInputTest, AKeyDuringALongStrokeIsAnsweredWithinAFrame) {
    struct Case {
        const char* name;
        bool showHand;
        std::uint64_t at; // after the stroke's start
    };
    for (const Case& c :
         {Case{"during the travel", true, 300}, Case{"during the stroke", true, 5000},
          Case{"late in the stroke", true, 40000}, Case{"the hand hidden", false, 1650}}) {
        SCOPED_TRACE(c.name);
        StrokeRig rig(c.showHand);
        if (!c.showHand) rig.onFrame = [] { clk::Advance(1); };
        RenderFileBuilder b;
        b.Stroke(DriftingStroke(60));
        rig.Open(b);
        iPenX = 600;
        iPenY = 440;
        const std::uint64_t start = clk::NowMs();
        rig.KeyAt(start + c.at);
        rig.RunNext();
        ASSERT_EQ(g_keyTimes.size(), 1u);
        EXPECT_LE(g_keyTimes[0] - (start + c.at), kFrameMs);
        EXPECT_GT(clk::NowMs() - start, c.showHand ? 45000u : 10000u)
            << "the stroke runs on at its pace";
    }
}

// The state.dat of the data folder: its read position.
LONG SavedReadPos(const test::DataFolder& data) {
    const std::string bytes = data.Get("state.dat");
    LONG pos = -1;
    if (bytes.size() >= std::size_t(kStatePathSize) + 4)
        std::memcpy(&pos, bytes.data() + kStatePathSize, 4);
    return pos;
}

// An end requested by a signal in the middle of a stroke stops its frames at once; the rest of the
// stroke is drawn without them, in moments, and the drawing is saved at the end of the command,
// with the picture an uninterrupted stroke leaves.
TEST(StrokeEndTest, AnEndRequestedInAStrokeDrawsItsRestWithoutFrames) {
    std::vector<COLORREF> uninterrupted;
    {
        StrokeRig rig;
        RenderFileBuilder b;
        LongStroke(b, 120).SetDensity(5);
        rig.Open(b);
        rig.RunNext();
        uninterrupted = rig.stage->PaperPixels();
    }
    StrokeRig rig;
    RenderFileBuilder b;
    LongStroke(b, 120).SetDensity(5);
    const int strokeEnd = int(b.Size()) - 6;
    rig.Open(b);
    strDataPath = rig.data.Path();
    drawState = DS_DRAWING;
    std::uint64_t requestedAt = 0, framesAtRequest = 0;
    rig.onFrame = [&] {
        if (rig.frames != 200) return;
        scrnsave::RequestEnd();
        requestedAt = clk::NowMs();
        framesAtRequest = rig.frames;
    };
    rig.RunNext();
    ASSERT_NE(requestedAt, 0u);
    EXPECT_EQ(rig.frames, framesAtRequest) << "no frame after the request";
    EXPECT_LE(clk::NowMs() - requestedAt, kFrameMs);
    EXPECT_EQ(iFileIndex, strokeEnd) << "every point of the stroke is read";
    EXPECT_TRUE(rig.stage->PaperPixels() == uninterrupted) << "the whole stroke is drawn";

    SaveDrawingState();
    EXPECT_TRUE(bStateSaved);
    EXPECT_EQ(SavedReadPos(rig.data), strokeEnd);
}

// A stroke whose rest would hold the end for long is cut a moment after the request: the rest of
// its points is passed over, so the reader stands at the next command and the picture so far is
// saved there. The hand is hidden here, so that every pen pixel reaches the screen at once and the
// test can let the clock run as the drawing goes.
TEST(StrokeEndTest, AStrokeThatWouldHoldTheEndIsCutAtItsNextCommand) {
    struct Case {
        const char* name;
        bool close; // a close accepted rather than a signal
    };
    for (const Case& c : {Case{"end requested", false}, Case{"close accepted", true}}) {
        SCOPED_TRACE(c.name);
        StrokeRig rig(false);
        const std::vector<RenderPoint> points = DriftingStroke(600);
        RenderFileBuilder b;
        b.Stroke(points).SetDensity(5);
        const int strokeEnd = int(b.Size()) - 6;
        rig.Open(b);
        strDataPath = rig.data.Path();
        drawState = DS_DRAWING;
        std::uint64_t requestedAt = 0;
        rig.onFrame = [&] {
            clk::Advance(1); // the real drawing takes time; the virtual clock would not move
            if (requestedAt || rig.frames < 300) return;
            requestedAt = clk::NowMs();
            if (c.close)
                pSurfaces->bAbort = 1;
            else
                scrnsave::RequestEnd();
        };
        rig.RunNext();
        ASSERT_NE(requestedAt, 0u);
        EXPECT_LT(clk::NowMs() - requestedAt, 2000u) << "cut after moments, not at the end";
        EXPECT_EQ(iFileIndex, strokeEnd) << "the reader stands at the next command";
        EXPECT_LT(iPenY, points.back().y) << "the pen stands where the stroke was cut";
        SaveDrawingState();
        EXPECT_EQ(SavedReadPos(rig.data), strokeEnd);
        WORD opcode = 0;
        ASSERT_TRUE(ReadRenderData(&opcode, 2));
        EXPECT_EQ(opcode, OP_SETDENSITY);
        scrnsave::Reset();
    }
}

// The moments the rest may take count from the first stroke that saw the end: the strokes after
// it (a resume's fast-forward replays many in one tick) are cut at once.
TEST(StrokeEndTest, TheStrokesAfterACutStrokeAreCutAtOnce) {
    StrokeRig rig(false);
    rig.onFrame = [] { clk::Advance(1); };
    const std::vector<RenderPoint> points = DriftingStroke(600);
    RenderFileBuilder b;
    for (int i = 0; i < 3; ++i)
        b.Stroke(points);
    b.SetDensity(5);
    const int end = int(b.Size()) - 6;
    rig.Open(b);
    scrnsave::RequestEnd();
    const std::uint64_t requestedAt = clk::NowMs();
    for (int i = 0; i < 3; ++i)
        rig.RunNext();
    EXPECT_EQ(iFileIndex, end);
    // The first stroke is cut after its first segment, 600 pixels long; the others draw none.
    EXPECT_LT(clk::NowMs() - requestedAt, 1000u) << "one quarter second for all, not one each";
}

} // namespace
