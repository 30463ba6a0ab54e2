// The saved drawing under full disks and interruptions: state.dat stays until a new state has
// replaced it or its drawing has ended, a save that fails says so, and a canvas of another size
// is not read but resumed by replay.
#include "state/DrawingState.h"

#include "library/FileList.h"
#include "platform/backends/headless/Headless.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Clock.h"
#include "platform/system/Faults.h"
#include "platform/system/Files.h"
#include "platform/windowing/Window.h"
#include "playback/Driver.h"
#include "playback/RenderFile.h"
#include "surfaces/Surfaces.h"
#include "tests/support/RenderFileBuilder.h"
#include "tests/support/SaverRun.h"
#include "tests/support/StateFileBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test::RenderFileBuilder;

std::string Drawing(WORD y) {
    return RenderFileBuilder::Plain(600, 400)
        .SetColor(0, 0x00000080)
        .Stroke({{10, y}, {300, y}})
        .Stroke({{10, WORD(y + 20)}, {300, WORD(y + 20)}})
        .Stroke({{10, WORD(y + 40)}, {300, WORD(y + 40)}})
        .Bytes();
}

struct StateFaultsTest : ::testing::Test {
    test::SaverRun run;
    void SetUp() override {
        run.data.Put("a.rdr", Drawing(50));
        run.data.Put("b.rdr", Drawing(150));
    }
    // A run that has drawn two strokes of its first drawing.
    void DrawTwoStrokes() {
        run.Start("RandomOrder=0\nDelay=1\n");
        ASSERT_EQ(run.TickUntil(DS_DRAWING), 1);
        run.Tick();
        ASSERT_EQ(drawState, DS_DRAWING);
    }
};

TEST_F(StateFaultsTest, AResumedStateOutlivesARunThatCannotSave) {
    DrawTwoStrokes();
    SaveDrawingState();
    const std::string saved = run.data.Get("state.dat");
    ASSERT_FALSE(saved.empty());
    const std::string drawing = strRenderFile;

    // The next run resumes it and cannot save (a full disk), then is killed or ends.
    run.Start("RandomOrder=0\n");
    run.Tick();
    ASSERT_EQ(drawState, DS_DRAWING);
    // The library names its drawings in lower case; they are found without case.
    ASSERT_TRUE(files::EqualNoCase(strRenderFile, drawing));
    run.Tick();
    faults::Inject(faults::Op::FileOpenWrite, E_FAIL, -1);
    testing::internal::CaptureStderr();
    SaveDrawingState();
    const std::string err = testing::internal::GetCapturedStderr();
    faults::Reset();
    EXPECT_TRUE(LastSaveFailed());
    EXPECT_EQ(err, "vellium: could not save the drawing in progress to " +
                       run.data.File("state.dat") + "\n");
    EXPECT_EQ(run.data.Get("state.dat"), saved);

    // The run after that still finds it.
    run.Start("RandomOrder=0\n");
    run.Tick();
    EXPECT_TRUE(files::EqualNoCase(strRenderFile, drawing));
    EXPECT_EQ(run.data.Get("state.dat"), saved);
    ASSERT_GT(run.TickUntil(DS_PAUSING), 0);
    EXPECT_FALSE(run.data.Has("state.dat")) << "its drawing has ended";
}

TEST_F(StateFaultsTest, TheStateOfAnotherDrawingSurvivesTheEndOfTheNext) {
    DrawTwoStrokes();
    SaveDrawingState();
    const std::string saved = run.data.Get("state.dat");
    ASSERT_FALSE(saved.empty());
    const std::string interrupted = strRenderFile;
    // As after a refused password: a new drawing starts, and the next close may save again.
    drawState = DS_START;
    bStateSaved = false;
    ASSERT_EQ(run.TickUntil(DS_DRAWING), 1);
    ASSERT_FALSE(files::EqualNoCase(strRenderFile, interrupted));
    ASSERT_GT(run.TickUntil(DS_PAUSING), 0);
    EXPECT_EQ(run.data.Get("state.dat"), saved);
}

TEST_F(StateFaultsTest, EveryFailedSaveKeepsThePreviousFileAndSaysSo) {
    struct Case {
        const char* what;
        faults::Op op;
        bool longPath;
    } cases[] = {
        {"no temporary file", faults::Op::FileOpenWrite, false},
        {"a write refused", faults::Op::FileWrite, false},
        {"the rename refused", faults::Op::FileRename, false},
        {"no memory for the canvas", faults::Op::Alloc, false},
        {"a render-file path too long", faults::Op::FileOpenWrite, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawTwoStrokes();
        run.data.Put("state.dat", "previous");
        if (c.longPath) strRenderFile = "/" + std::string(kStatePathSize, 'p');
        if (!c.longPath) faults::Inject(c.op, E_FAIL, -1);
        testing::internal::CaptureStderr();
        SaveDrawingState();
        const std::string err = testing::internal::GetCapturedStderr();
        faults::Reset();
        EXPECT_EQ(run.data.Get("state.dat"), "previous");
        EXPECT_TRUE(LastSaveFailed());
        EXPECT_EQ(err, "vellium: could not save the drawing in progress to " +
                           run.data.File("state.dat") + "\n");
        EXPECT_EQ(drawState, DS_DRAWING) << "the drawing goes on";
        EXPECT_FALSE(bStateSaved);
    }
    // A save that succeeds, and a request with nothing to save, are no failure.
    DrawTwoStrokes();
    SaveDrawingState();
    EXPECT_FALSE(LastSaveFailed());
    ASSERT_EQ(drawState, DS_IDLE);
    faults::Inject(faults::Op::FileOpenWrite, E_FAIL, -1);
    SaveDrawingState();
    faults::Reset();
    EXPECT_FALSE(LastSaveFailed());
}

TEST_F(StateFaultsTest, ACanvasOfAnotherSizeIsNotReadButTheStateIsKept) {
    run.Start("", 640, 480);
    struct Case {
        const char* what;
        DWORD pixels;
    } cases[] = {
        {"saved at 800x600", 800 * 600},
        {"one pixel short", 640 * 480 - 1},
        {"no pixels", 0},
        {"more than memory holds", 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run.data.Put("state.dat", test::StateFileBuilder(run.data.File("a.rdr"),
                                                         test::kPlainCommandsOffset + 16, c.pixels)
                                      .Run(1000, 0x00123456)
                                      .Bytes());
        DrawingState state;
        ASSERT_TRUE(GetDrawingState(&state));
        EXPECT_EQ(state.pPixels, nullptr);
        EXPECT_EQ(state.iReadPos, test::kPlainCommandsOffset + 16);
        EXPECT_EQ(std::string(state.szRenderFile), run.data.File("a.rdr"));
        EXPECT_TRUE(run.data.Has("state.dat"));
    }
}

// A window whose message asks for an end, as a signal does.
LRESULT EndRequestProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER) scrnsave::RequestEnd();
    return DefWindowProcA(hwnd, msg, wp, lp);
}

TEST_F(StateFaultsTest, TheRestoresWaitEndsWhenAnEndIsRequested) {
    DrawTwoStrokes();
    DrawingState state;
    ASSERT_TRUE(pSurfaces->GetPaperBits(&state));
    WNDCLASSA wc;
    wc.lpfnWndProc = EndRequestProc;
    wc.lpszClassName = "EndRequestWindow";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "EndRequestWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    // A signal in the middle of the wait, and one before it.
    const std::uint64_t start = clk::NowMs();
    backend::DefaultHeadless().ScheduleInput(start + 200, hwnd, WM_USER, 0, 0);
    pSurfaces->SetPaperBits(&state, true);
    EXPECT_LT(clk::NowMs() - start, 300u);
    const std::uint64_t again = clk::NowMs();
    pSurfaces->SetPaperBits(&state, true);
    EXPECT_EQ(clk::NowMs(), again);
    scrnsave::Reset();
    FreeDrawingStatePixels(&state);
    DestroyWindow(hwnd);
}

} // namespace
