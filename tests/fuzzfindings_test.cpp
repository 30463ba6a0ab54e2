// Inputs the fuzzers found (fuzz/), each replayed the way the fuzz target met it, with the
// behaviour it must give instead.
#include "platform/backends/headless/Headless.h"
#include "playback/Driver.h"
#include "playback/RenderFile.h"
#include "surfaces/Surfaces.h"
#include "tests/support/RenderFileBuilder.h"
#include "tests/support/SaverRun.h"
#include "tests/support/StateFileBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using test::RenderFileBuilder;
using test::StateFileBuilder;

// fuzz_statedat, seed odd-pen: the hand's first travel of the resumed drawing ran from the saved
// pen (-100000, 2^30), a billion pixels with a frame every few of them and no look at the queue.
TEST(FuzzFindingsTest, ASavedPenFarOffTheScreenStartsTheHandOnTheScreensEdge) {
    test::SaverRun run;
    run.data.Put("a.rdr", RenderFileBuilder::Plain(600, 400)
                              .Stroke({{10, 10}, {300, 200}})
                              .Stroke({{500, 20}, {40, 380}})
                              .Bytes());
    StateFileBuilder state(run.data.File("a.rdr"), test::kPlainCommandsOffset, 640 * 480);
    state.penX = -100000;
    state.penY = 1 << 30;
    run.data.Put("state.dat", state.Run(640 * 480, 0xFFFFFF).Bytes());

    run.Start("HideHand=0\n");
    constexpr std::uint64_t kFrameLimit = 5000;
    backend::DefaultHeadless().OnPresent([] {
        if (backend::DefaultHeadless().Frames() > kFrameLimit) pSurfaces->bAbort = 1;
    });
    run.Tick();
    ASSERT_EQ(drawState, DS_DRAWING);
    EXPECT_EQ(iPenX, 0);
    EXPECT_EQ(iPenY, 479);
    EXPECT_GT(run.TickUntil(DS_PAUSING), 0);
    EXPECT_LT(backend::DefaultHeadless().Frames(), kFrameLimit);
}

// fuzz_statedat, slow unit 97a792b1: a saved read position of -318766054 put the reader that far
// before the file's start, and the next tick read 318 MB of nothing, one SetColor per 6 bytes,
// before the drawing went on. The state is dropped instead and a new drawing starts.
TEST(FuzzFindingsTest, ASavedPositionBeforeTheFilesStartIsNotResumed) {
    test::SaverRun run;
    run.data.Put("a.rdr", RenderFileBuilder::Plain(600, 400)
                              .SetColor(0, 0x0000FF)
                              .Stroke({{10, 10}, {300, 200}})
                              .Bytes());
    StateFileBuilder state(run.data.File("a.rdr"), -318766054, 640 * 480);
    run.data.Put("state.dat", state.Run(640 * 480, 0x00FF00).Bytes());

    run.Start("HideHand=0\n");
    run.Tick();
    ASSERT_EQ(drawState, DS_DRAWING);
    EXPECT_FALSE(bResume);
    EXPECT_EQ(iFileIndex, test::kPlainCommandsOffset);
    EXPECT_FALSE(run.data.Has("state.dat"));
    EXPECT_EQ(run.GetStage().Paper(320, 240), 0xFFFFFFu) << "a fresh sheet, not the saved canvas";
    EXPECT_EQ(run.TickUntil(DS_PAUSING), 2);
}

} // namespace
