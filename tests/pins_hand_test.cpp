// The pen animations frame by frame: which image each frame of a lowering and of a lifting shows,
// for both hand sets and at every depth. Hand images are made by the test, each with a block of
// its own grey, so that a frame's image can be read off the presented screen.
#include "surfaces/Surfaces.h"

#include "platform/backends/headless/Headless.h"
#include "tests/support/Stage.h"
#include "tests/support/SurfaceRig.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kPenX = 200, kPenY = 200;

class PinsHandTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        stage = std::make_unique<Stage>(640, 480, GetParam(), true, false);
        palette = test::ReverseGreyPalette();
        ASSERT_EQ(pSurfaces->InitSurfaces(stage->hwnd, &palette, 0, 0, 640, 480), TRUE);
        test::InstallTestHands(pSurfaces, dir);
        // The two full redraws after the surfaces were made, so that every later frame is one
        // of the animations.
        pSurfaces->DrawFrame(kPenX, kPenY, true);
        pSurfaces->DrawFrame(kPenX, kPenY, true);
        backend::DefaultHeadless().OnPresent([this] {
            const backend::Headless& screen = backend::DefaultHeadless();
            // Inside the image's block, below and right of the hotspot.
            shown.push_back(
                screen.Screen()[std::size_t((kPenY + 5) * screen.ModeWidth() + kPenX + 5)]);
        });
    }
    void TearDown() override {
        backend::DefaultHeadless().OnPresent(nullptr);
        stage.reset();
    }
    // What the screen shows of image `image` of set `set`, 0x00RRGGBB like the screen.
    std::uint32_t Shows(int set, int image) const {
        const int grey = test::TestHandGrey(set, image);
        const COLORREF stored = test::StoredColour(pSurfaces->pCanvas, RGB(grey, grey, grey));
        return std::uint32_t(GetRValue(stored)) << 16 | std::uint32_t(GetGValue(stored)) << 8 |
               GetBValue(stored);
    }

    test::TempDir dir;
    std::unique_ptr<Stage> stage;
    LOGPALETTE palette;
    std::vector<std::uint32_t> shown;
};

INSTANTIATE_TEST_SUITE_P(Depths, PinsHandTest, ::testing::Values(8, 16, 24, 32), test::DepthName);

TEST_P(PinsHandTest, LoweringShowsRaisedThenTouchingAndLiftingThreeOfEachTheOtherWay) {
    constexpr int R = 0, T = 1; // raised, touching
    struct Step {
        int set;
        bool lower;
        std::vector<int> images;
    };
    // The pen starts in its state at creation, from which both animations run.
    const Step steps[] = {
        {0, false, {T, T, T, R, R, R}}, {0, true, {R, T}},
        {0, false, {T, T, T, R, R, R}}, {1, true, {R, T}},
        {1, false, {T, T, T, R, R, R}}, {0, true, {R, T}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << (step.lower ? "lower" : "lift") << " set " << step.set);
        pSurfaces->SelectHandSet(step.set);
        shown.clear();
        if (step.lower)
            pSurfaces->LowerPen(kPenX, kPenY);
        else
            pSurfaces->LiftPen(kPenX, kPenY);
        std::vector<std::uint32_t> expected;
        for (int image : step.images)
            expected.push_back(Shows(step.set, image));
        EXPECT_EQ(shown, expected);
    }
}

} // namespace
