// The whole-factor enlargement of a window rectangle that may cut the squares of mode pixels at
// any of its sides: what a band of a frame's rows gets.
#include "platform/backends/qt/Scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct ClipCase {
    int factor;
    RECT part; // target pixels
};

class EnlargeClippedTest : public ::testing::TestWithParam<ClipCase> {};

// Each word of the part's picture is the mode pixel of its square; the words past the part's
// width in each row (the stride's slack) and past its last row keep what they had.
TEST_P(EnlargeClippedTest, EachWordIsItsSquaresPixelAndNothingElseIsWritten) {
    const auto [k, part] = GetParam();
    constexpr int srcW = 23, srcH = 9;
    constexpr std::size_t srcStride = 24;
    std::vector<std::uint32_t> src(srcStride * srcH);
    for (int y = 0; y < srcH; ++y)
        for (int x = 0; x < srcW; ++x)
            src[std::size_t(y) * srcStride + std::size_t(x)] =
                0xFF000000u | std::uint32_t(y << 8 | x);
    const int w = part.right - part.left, h = part.bottom - part.top;
    const std::size_t stride = std::size_t(w) + 3;
    constexpr std::uint32_t kUntouched = 0x12345678u;
    std::vector<std::uint32_t> out(stride * std::size_t(h + 1), kUntouched);
    qtb::EnlargeClipped(src.data(), srcStride, k, part, out.data(), stride);
    int wrong = 0;
    for (int y = 0; y <= h; ++y)
        for (std::size_t x = 0; x < stride; ++x) {
            const bool inPart = y < h && int(x) < w;
            const int mx = (part.left + int(x)) / k, my = (part.top + y) / k;
            const std::uint32_t want =
                inPart ? src[std::size_t(my) * srcStride + std::size_t(mx)] : kUntouched;
            if (out[std::size_t(y) * stride + x] != want) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnlargeClippedTest,
    ::testing::Values(ClipCase{1, RECT{2, 1, 7, 5}}, ClipCase{2, RECT{0, 0, 46, 18}},
                      ClipCase{2, RECT{1, 1, 45, 17}}, ClipCase{2, RECT{3, 2, 4, 3}},
                      ClipCase{2, RECT{5, 7, 40, 8}}, ClipCase{3, RECT{1, 2, 2, 26}},
                      ClipCase{3, RECT{4, 5, 68, 11}}, ClipCase{3, RECT{2, 0, 66, 27}},
                      ClipCase{4, RECT{6, 3, 90, 9}}, ClipCase{5, RECT{7, 4, 9, 6}}),
    [](const ::testing::TestParamInfo<ClipCase>& c) {
        const RECT& r = c.param.part;
        return "x" + std::to_string(c.param.factor) + "_" + std::to_string(r.left) + "_" +
               std::to_string(r.top) + "_" + std::to_string(r.right) + "_" +
               std::to_string(r.bottom);
    });

} // namespace
