// What the playback driver does between drawings: the hand's way off a finished picture, the pen
// state that one drawing hands to the next, and the random table that each drawing starts anew.
#include "playback/Driver.h"

#include "platform/backends/headless/Headless.h"
#include "platform/graphics/Gdi.h"
#include "platform/system/Clock.h"
#include "playback/Commands.h"
#include "playback/Paper.h"
#include "surfaces/Surfaces.h"
#include "tests/support/RenderFileBuilder.h"
#include "tests/support/SaverRun.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using test::RenderFileBuilder;
using test::WithPressure;

void CollectPoint(int x, int y, LPARAM data) {
    reinterpret_cast<std::vector<POINT>*>(data)->push_back(POINT{x, y});
}

// The positions of a hand that moves along this line with a threshold of 0: every point of the
// line, but where the hand already is.
void AddTravel(std::vector<POINT>& positions, POINT from, POINT to) {
    std::vector<POINT> points;
    LineDDA(from.x, from.y, to.x, to.y, CollectPoint, reinterpret_cast<LPARAM>(&points));
    for (const POINT p : points)
        if (positions.empty() || positions.back() != p) positions.push_back(p);
}

// When a drawing ends, the hand is lifted where the pen is and goes, in two straight lines, to
// the screen point 520, 300 and on to 680, 20 below the screen: fixed screen points, whatever
// the picture's offsets.
TEST(PinsDriverTest, AFinishedDrawingSendsTheHandTo520300AndThenBelowTheScreen) {
    struct Case {
        int width, height, bits;
        int pictureWidth, pictureHeight;
        bool stroke; // else a drawing without commands, the pen at 0, 0
    };
    for (const Case c : {Case{640, 480, 32, 640, 480, true}, Case{800, 600, 8, 400, 300, true},
                         Case{1024, 768, 16, 200, 100, false}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        test::SaverRun run;
        RenderFileBuilder drawing = RenderFileBuilder::Plain(c.pictureWidth, c.pictureHeight);
        if (c.stroke) drawing.Stroke({{30, 40}, {80, 60}});
        run.data.Put("a.rdr", drawing.Bytes());
        run.Start("HideHand=0\n", c.width, c.height, c.bits);
        ASSERT_EQ(run.TickUntil(DS_DRAWING, 1), 1);
        if (c.stroke) {
            run.Tick();
            ASSERT_EQ(drawState, DS_DRAWING);
        }
        const POINT pen{iPenX, iPenY};
        EXPECT_EQ(pen, c.stroke ? (POINT{80 + iOffsetX, 60 + iOffsetY}) : (POINT{0, 0}));

        // The hand's positions frame by frame, each once. A present sees the position of its
        // own frame or of the one before it, so the one before the first is left off and the
        // last frame's is taken from iLastX, iLastY.
        std::vector<POINT> visited;
        const auto visit = [&] {
            const POINT at{pSurfaces->iLastX, pSurfaces->iLastY};
            if (visited.empty() || visited.back() != at) visited.push_back(at);
        };
        pSurfaces->iHandThreshold = 0;
        backend::DefaultHeadless().OnPresent(visit);
        run.Tick();
        backend::DefaultHeadless().OnPresent(nullptr);
        ASSERT_EQ(drawState, DS_PAUSING);
        visit();
        if (!visited.empty() && visited.front() != pen) visited.erase(visited.begin());

        std::vector<POINT> expected{pen}; // the pen is lifted where it is
        AddTravel(expected, pen, POINT{520, 300});
        AddTravel(expected, POINT{520, 300}, POINT{680, c.height + 20});
        ASSERT_EQ(visited.size(), expected.size());
        for (std::size_t i = 0; i < visited.size(); ++i)
            ASSERT_EQ(visited[i], expected[i]) << "position " << i;
    }
}

// The pen size, in the pressure format the smallest class, and the density are not reset when a
// drawing starts: the next drawing starts with what the last one left.
TEST(PinsDriverTest, PenSizeSmallestClassAndDensityCarryOverToTheNextDrawing) {
    struct Case {
        const char* name;
        RenderFileBuilder drawing;
        int penSize, minPenSize, density;
    };
    const Case cases[] = {
        {"plain", RenderFileBuilder::Plain(640, 480).SetPenSize(2).SetDensity(7), 2, 0, 7},
        {"pressure", RenderFileBuilder::Pressure(640, 480).SetPenSize(4).SetDensity(DWORD(-3)), 4,
         4, -3},
        {"pressure, the size the last point left",
         RenderFileBuilder::Pressure(640, 480).SetPenSize(1).Stroke(
             {{10, 10}, {WithPressure(20, 15), 10}}),
         4, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SaverRun run;
        run.data.Put("a.rdr", c.drawing.Bytes());
        run.Start("HideHand=1\nDelay=1\n");
        ASSERT_EQ(run.TickUntil(DS_DRAWING, 1), 1);
        EXPECT_EQ(iPenSize, 3);
        EXPECT_EQ(iMinPenSize, 0);
        EXPECT_EQ(iDensity, 10);
        ASSERT_GT(run.TickUntil(DS_PAUSING, 10), 0);
        clk::Advance(1000);
        // The same drawing again, the only one of the folder.
        ASSERT_EQ(run.TickUntil(DS_DRAWING, 2), 2);
        EXPECT_EQ(iPenSize, c.penSize);
        EXPECT_EQ(iMinPenSize, c.minPenSize);
        EXPECT_EQ(iDensity, c.density);
    }
}

// Every drawing starts at the head of the random table, so a drawing shown again paints the same
// pixels, whether the showing before it ended or was left by the next-drawing key.
TEST(PinsDriverTest, TheRandomTableRestartsAtEveryDrawing) {
    const RenderFileBuilder drawing = RenderFileBuilder::Plain(600, 400)
                                          .SetColor(0, 0x002040C0)
                                          .SetPenSize(2)
                                          .SetDensity(3)
                                          .Stroke({{100, 100}, {130, 110}, {163, 100}})
                                          .Stroke({{100, 200}, {151, 203}});
    std::vector<COLORREF> reference;
    {
        test::SaverRun run;
        run.data.Put("a.rdr", drawing.Bytes());
        run.Start("HideHand=1\n");
        ASSERT_GT(run.TickUntil(DS_PAUSING, 10), 0);
        ASSERT_NE(iRandomIndex, 0) << "the drawing must leave the table somewhere inside";
        reference = run.GetStage().PaperPixels();
    }
    for (const bool abandon : {false, true}) {
        SCOPED_TRACE(abandon ? "left by the next-drawing key" : "after its pause");
        test::SaverRun run;
        run.data.Put("a.rdr", drawing.Bytes());
        run.Start("HideHand=1\nDelay=1\n");
        ASSERT_EQ(run.TickUntil(DS_DRAWING, 1), 1);
        EXPECT_EQ(iRandomIndex, 0);
        if (abandon) {
            run.Tick();
            ASSERT_EQ(drawState, DS_DRAWING);
            drawState = DS_START;
        } else {
            ASSERT_GT(run.TickUntil(DS_PAUSING, 10), 0);
            clk::Advance(1000);
        }
        ASSERT_NE(iRandomIndex, 0);
        ASSERT_GT(run.TickUntil(DS_DRAWING, 2), 0);
        EXPECT_EQ(iRandomIndex, 0);
        ASSERT_GT(run.TickUntil(DS_PAUSING, 10), 0);
        EXPECT_TRUE(run.GetStage().PaperPixels() == reference);
    }
}

} // namespace
