// The whole-factor enlargement of a changed rectangle into the window's picture.
#include "platform/backends/qt/Scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct EnlargeCase {
    int factor;
    RECT part;
};

class EnlargeTest : public ::testing::TestWithParam<EnlargeCase> {};

// Every square of the part holds its mode pixel; every other word of the window (the rows'
// padding, the margins, the rest of the picture) keeps what it had.
TEST_P(EnlargeTest, EachPixelOfThePartBecomesItsSquareAndNothingElseIsWritten) {
    const auto [k, part] = GetParam();
    constexpr int srcW = 13, srcH = 9;
    constexpr std::size_t srcStride = 16;
    std::vector<std::uint32_t> src(srcStride * srcH);
    for (int y = 0; y < srcH; ++y)
        for (int x = 0; x < srcW; ++x)
            src[std::size_t(y) * srcStride + std::size_t(x)] =
                0xFF000000u | std::uint32_t(y << 8 | x);
    // The target lies 3 words in and 2 rows down in a window wider than it.
    const int winW = srcW * k + 7, winH = srcH * k + 4;
    const std::size_t stride = std::size_t(winW) + 1;
    constexpr std::uint32_t kUntouched = 0x12345678u;
    std::vector<std::uint32_t> win(stride * std::size_t(winH), kUntouched);
    const int left = 3, top = 2;
    qtb::Enlarge(src.data(), srcStride, k, win.data() + std::size_t(top) * stride + left, stride,
                 part);
    int wrong = 0;
    for (int y = 0; y < winH; ++y)
        for (std::size_t x = 0; x < stride; ++x) {
            const int mx = (int(x) - left) / k, my = (y - top) / k;
            const bool inPart = int(x) >= left && y >= top && mx >= part.left && mx < part.right &&
                                my >= part.top && my < part.bottom;
            const std::uint32_t want =
                inPart ? src[std::size_t(my) * srcStride + std::size_t(mx)] : kUntouched;
            if (win[std::size_t(y) * stride + x] != want) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnlargeTest,
    ::testing::Values(EnlargeCase{1, RECT{2, 1, 7, 5}}, EnlargeCase{2, RECT{0, 0, 13, 9}},
                      EnlargeCase{2, RECT{5, 3, 6, 4}}, EnlargeCase{3, RECT{10, 6, 13, 9}},
                      EnlargeCase{4, RECT{0, 2, 4, 3}}, EnlargeCase{2, RECT{4, 4, 4, 8}}),
    [](const ::testing::TestParamInfo<EnlargeCase>& c) {
        const RECT& r = c.param.part;
        return "x" + std::to_string(c.param.factor) + "_" + std::to_string(r.left) + "_" +
               std::to_string(r.top) + "_" + std::to_string(r.right) + "_" +
               std::to_string(r.bottom);
    });

} // namespace
