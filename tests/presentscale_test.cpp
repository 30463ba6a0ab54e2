// Where the display mode lands in the Qt backend's window, the smooth reduction into windows
// smaller than the mode, and the desk around it (platform/backends/qt/Scale.h needs no toolkit).
#include "platform/backends/qt/Scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// One mode size and window size with the fit they must give. A factor of 0 stands for the reduced
// case, and target is in window pixels with right and bottom exclusive.
struct FitCase {
    int srcW, srcH, winW, winH;
    int factor;
    RECT target;
};

TEST(FitPicture, LargestWholeFactorCentredElseReducedKeepingProportions) {
    // In the first case the width has room for 3 copies and the height for 2, so the smaller wins:
    // 1280 x 960, with (1920 - 1280) / 2 = 320 columns and (1080 - 960) / 2 = 60 rows to each
    // side. When not even one copy fits, the tighter side decides and fractions are dropped: 640 x
    // 480 in 725 x 407 gives 407 * 640 / 480 = 542 columns, from (725 - 542) / 2 = 91 up to 633.
    const std::vector<FitCase> cases = {
        {640, 480, 1920, 1080, 2, {320, 60, 1600, 1020}},
        {640, 480, 1280, 1024, 2, {0, 32, 1280, 992}},
        {800, 600, 1024, 768, 1, {112, 84, 912, 684}},
        {1920, 1080, 1920, 1080, 1, {0, 0, 1920, 1080}},
        {640, 480, 3840, 2160, 4, {640, 120, 3200, 2040}},
        {640, 480, 639, 480, 0, {0, 0, 639, 479}},
        // XScreenSaver's preview pane.
        {640, 480, 725, 407, 0, {91, 0, 633, 407}},
        {1920, 1080, 725, 407, 0, {1, 0, 724, 407}},
        {1024, 768, 152, 112, 0, {1, 0, 150, 112}},
    };
    for (const FitCase& c : cases) {
        qtb::Fit f = qtb::FitPicture(c.srcW, c.srcH, c.winW, c.winH);
        EXPECT_EQ(f.factor, c.factor)
            << c.srcW << "x" << c.srcH << " in " << c.winW << "x" << c.winH;
        EXPECT_EQ(f.target, c.target)
            << c.srcW << "x" << c.srcH << " in " << c.winW << "x" << c.winH;
    }
}

TEST(FitPicture, NothingToShowGivesAnEmptyTarget) {
    // A zero or negative size may come from the mode or from the window. IsRectEmpty accepts any
    // rectangle without area, so the test does not tie down its coordinates.
    for (auto [sw, sh, ww, wh] : {std::array{0, 480, 800, 600}, std::array{640, 480, 0, 600},
                                  std::array{-5, -5, 800, 600}, std::array{640, 480, 800, -1}}) {
        qtb::Fit f = qtb::FitPicture(sw, sh, ww, wh);
        EXPECT_TRUE(IsRectEmpty(&f.target)) << sw << "x" << sh << " in " << ww << "x" << wh;
    }
}

TEST(WindowRect, EnlargedChangesCoverTheirSquaresOnly) {
    qtb::Fit f = qtb::FitPicture(640, 480, 1920, 1080);
    // With factor 2 and the target's corner at (320, 60), left becomes 320 + 2 * 10 = 340 and
    // bottom 60 + 2 * 21 = 102. The exclusive ends scale like the starts, so neighbouring changes
    // meet without a gap or an overlap.
    EXPECT_EQ(qtb::WindowRect(f, RECT{10, 10, 20, 21}), (RECT{340, 80, 360, 102}));
    EXPECT_EQ(qtb::WindowRect(f, RECT{0, 0, 640, 480}), f.target);
}

// A mode picture of w x h words 0x00RRGGBB.
std::vector<std::uint32_t> Picture(int w, int h, std::uint32_t seed) {
    // The generator is seeded by the caller, so a failing picture comes out the same in the next
    // run.
    std::mt19937 gen(seed);
    std::vector<std::uint32_t> p(std::size_t(w) * std::size_t(h));
    for (std::uint32_t& v : p)
        v = gen() & 0xFFFFFFu;
    return p;
}

std::vector<std::uint32_t> ReduceAll(const std::vector<std::uint32_t>& src, const qtb::Fit& f) {
    const int tw = qtb::TargetWidth(f), th = qtb::TargetHeight(f);
    // The buffer has the size of the target and not of the window: the rectangle and the row
    // length handed to ReduceArea count from the target's own corner, so the margins have no place
    // here.
    std::vector<std::uint32_t> out(std::size_t(tw) * std::size_t(th), 0);
    qtb::ReduceArea(src.data(), std::size_t(f.srcW), f, out.data(), std::size_t(tw),
                    RECT{0, 0, tw, th});
    return out;
}

TEST(ReduceArea, EveryPixelIsTheAverageOfItsBlock) {
    // 4 x 2 into 2 x 1: each target pixel averages a 2 x 2 block, rounded.
    const std::vector<std::uint32_t> src = {0x000000, 0xFFFFFF, 0x102030, 0x102031,
                                            0x000000, 0xFFFFFF, 0x102030, 0x102032};
    qtb::Fit f = qtb::FitPicture(4, 2, 2, 1);
    ASSERT_EQ(f.factor, 0);
    ASSERT_EQ(f.target, (RECT{0, 0, 2, 1}));
    std::vector<std::uint32_t> out = ReduceAll(src, f);
    // Each channel of the first block sums to 2 * 255 = 510, and 510 / 4 = 127.5 rounds up to
    // 0x80. In the second block the blue bytes exceed 0x30 by 0 + 1 + 0 + 2 = 3, and 3 / 4 rounds
    // up to 1. The top byte comes out as 0xFF although the source holds 0 there.
    EXPECT_EQ(out[0], 0xFF808080u);
    EXPECT_EQ(out[1], 0xFF102031u);
}

TEST(ReduceArea, FineDetailTurnsGreyInsteadOfVanishing) {
    // One-pixel black and white stripes: dropping pixels would show one of them; averaging
    // shows neither.
    const int w = 640, h = 480;
    std::vector<std::uint32_t> src(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src[std::size_t(y) * w + x] = (x % 2) ? 0xFFFFFF : 0x000000;
    // At exactly half the size each block holds two black and two white pixels, so a single value
    // is right for the whole target.
    qtb::Fit f = qtb::FitPicture(w, h, 320, 240);
    for (std::uint32_t v : ReduceAll(src, f))
        ASSERT_EQ(v, 0xFF808080u);
}

// These sizes reduce by ratios that are not whole, so one source pixel can count in several target
// pixels, and ReducedRect has to name them all. The shown picture is carried from round to round,
// so a pixel missed once stays stale and is found by the full comparison.
TEST(ReduceArea, AChangedRectangleRedoneAloneMatchesTheWholeReduction) {
    std::mt19937 gen(7);
    for (auto [w, h, ww, wh] : {std::array{640, 480, 725, 407}, std::array{1024, 768, 152, 112},
                                std::array{800, 600, 333, 555}}) {
        std::vector<std::uint32_t> src = Picture(w, h, 1);
        qtb::Fit f = qtb::FitPicture(w, h, ww, wh);
        ASSERT_EQ(f.factor, 0);
        std::vector<std::uint32_t> shown = ReduceAll(src, f);
        for (int round = 0; round < 50; ++round) {
            int l = int(gen() % unsigned(w)), t = int(gen() % unsigned(h));
            // Each side is 1 to 40 pixels long before it is cut at the picture's edge. As l is at
            // most w - 1 and t at most h - 1, the rectangle is never empty.
            RECT changed{l, t, std::min(w, l + 1 + int(gen() % 40u)),
                         std::min(h, t + 1 + int(gen() % 40u))};
            for (int y = changed.top; y < changed.bottom; ++y)
                for (int x = changed.left; x < changed.right; ++x)
                    src[std::size_t(y) * std::size_t(w) + std::size_t(x)] = gen() & 0xFFFFFFu;
            qtb::ReduceArea(src.data(), std::size_t(w), f, shown.data(),
                            std::size_t(qtb::TargetWidth(f)), qtb::ReducedRect(f, changed));
            ASSERT_EQ(shown, ReduceAll(src, f)) << w << "x" << h << " round " << round;
        }
    }
}

TEST(MarginRects, TheMarginsAndThePictureTileTheWindow) {
    // The pairs cover a picture with margins on all four sides, one that fills the window exactly
    // (960 x 540 doubled) and a reduced one with margins at the left and right only.
    for (auto [sw, sh, ww, wh] : {std::array{640, 480, 1920, 1080}, std::array{640, 480, 960, 720},
                                  std::array{960, 540, 1920, 1080}, std::array{640, 480, 725, 407},
                                  std::array{800, 600, 1024, 768}}) {
        SCOPED_TRACE(testing::Message() << sw << "x" << sh << " in " << ww << "x" << wh);
        const qtb::Fit f = qtb::FitPicture(sw, sh, ww, wh);
        const auto m = qtb::MarginRects(f, ww, wh);
        // Every window pixel lies in exactly one of the picture and the four margins.
        std::vector<int> covered(std::size_t(ww) * std::size_t(wh), 0);
        auto cover = [&](const RECT& r) {
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    ++covered[std::size_t(y) * std::size_t(ww) + std::size_t(x)];
        };
        cover(f.target);
        for (const RECT& r : m)
            cover(r);
        // A gap leaves a 0 and an overlap a 2, so counting the ones finds both.
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), std::ptrdiff_t(covered.size()));
        // Each margin lies on its own side of the picture.
        EXPECT_LE(m[qtb::kTop].bottom, f.target.top);
        EXPECT_GE(m[qtb::kBottom].top, f.target.bottom);
        EXPECT_LE(m[qtb::kLeft].right, f.target.left);
        EXPECT_GE(m[qtb::kRight].left, f.target.right);
    }
    // A mode of the screen's own shape leaves no margin.
    const qtb::Fit whole = qtb::FitPicture(960, 540, 1920, 1080);
    for (const RECT& r : qtb::MarginRects(whole, 1920, 1080))
        EXPECT_TRUE(IsRectEmpty(&r));
}

TEST(EdgesReached, OnlyChangesOnAnEdgeRowOrColumnReachAMargin) {
    // EdgesReached answers with one bit for each side, at the position of the index that
    // MarginRects uses for it.
    constexpr unsigned T = 1u << qtb::kTop, B = 1u << qtb::kBottom, L = 1u << qtb::kLeft,
                       R = 1u << qtb::kRight;
    // Right and bottom are exclusive: a change ending at 639 stops at column 638 and misses the
    // last column, while one ending at 640 reaches it. The empty rectangle starts at 0, 0 and must
    // still report no side.
    const std::vector<std::pair<RECT, unsigned>> cases = {
        {{0, 0, 640, 480}, T | B | L | R},
        {{1, 1, 639, 479}, 0},
        {{0, 10, 5, 20}, L},
        {{600, 0, 640, 1}, T | R},
        {{100, 479, 101, 480}, B},
        {{0, 0, 0, 0}, 0}, // nothing changed
    };
    for (const auto& [changed, sides] : cases)
        EXPECT_EQ(qtb::EdgesReached(changed, 640, 480), sides)
            << changed.left << "," << changed.top << "," << changed.right << "," << changed.bottom;
}

TEST(EdgeColour, TheColourThatHoldsMostOfTheEdge) {
    constexpr std::uint32_t grey = 0x5A5A5A, black = 0, white = 0xFFFFFF, skin = 0xE0B090;
    struct Case {
        std::vector<std::uint32_t> edge;
        std::uint32_t colour;
    };
    std::vector<std::uint32_t> crossed(480, grey); // the hand passing over the edge
    std::fill(crossed.begin() + 200, crossed.begin() + 330, skin);
    std::fill(crossed.begin() + 250, crossed.begin() + 260, black);
    const std::vector<Case> cases = {
        {std::vector<std::uint32_t>(640, grey), grey},
        {crossed, grey},
        {{black, white, white, grey, white}, white}, // most, not a majority
        {{black, white, white, grey, skin}, white},  // most, less than half
        {{grey, black, black, grey}, black},         // a tie goes to the smaller value
        {{skin}, skin},
        {{}, 0},
    };
    std::vector<std::uint32_t> scratch;
    for (const Case& c : cases)
        EXPECT_EQ(qtb::EdgeColour(c.edge.data(), 1, int(c.edge.size()), scratch), c.colour)
            << c.edge.size() << " pixels";
}

TEST(SideColour, EachSideReadsItsOwnEdge) {
    // A 6 x 5 picture, 8 words a row: each edge mostly its own colour, the corners another.
    constexpr int w = 6, h = 5, stride = 8;
    // The corners belong to two edges each and keep 0x777777. They must lose the count: 2 against
    // 4 on the top and bottom edges, 2 against 3 on the sides.
    std::vector<std::uint32_t> p(stride * h, 0x777777);
    for (int x = 1; x < w - 1; ++x) {
        p[std::size_t(x)] = 0x111111;
        p[std::size_t((h - 1) * stride + x)] = 0x222222;
    }
    for (int y = 1; y < h - 1; ++y) {
        p[std::size_t(y * stride)] = 0x333333;
        p[std::size_t(y * stride + w - 1)] = 0x444444;
    }
    p[std::size_t(w)] = 0x999999; // beyond the right edge: never read
    std::vector<std::uint32_t> scratch;
    EXPECT_EQ(qtb::SideColour(p.data(), stride, w, h, qtb::kTop, scratch), 0x111111u);
    EXPECT_EQ(qtb::SideColour(p.data(), stride, w, h, qtb::kBottom, scratch), 0x222222u);
    EXPECT_EQ(qtb::SideColour(p.data(), stride, w, h, qtb::kLeft, scratch), 0x333333u);
    EXPECT_EQ(qtb::SideColour(p.data(), stride, w, h, qtb::kRight, scratch), 0x444444u);
}

} // namespace
