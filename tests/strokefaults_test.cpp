// Strokes and travels against what a damaged or hostile file and an impatient user bring: paper
// of a colour the display's format rounds, travels to points far off the screen, input and end
// requests in the middle of long strokes.
#include "playback/Commands.h"

#include "platform/Gdi.h"
#include "playback/Paper.h"
#include "playback/RenderFile.h"
#include "surfaces/Surfaces.h"
#include "tests/support/Stage.h"
#include "tests/support/SurfaceRig.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

} // namespace
