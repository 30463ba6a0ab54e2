// A rectangle of a pixel buffer converted straight into a picture of its own, as frames go to
// the screen's shared memory: the same words the screen's picture holds there, in every format.
#include "platform/graphics/Xrgb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(SpeedShmConvertRectTest, GivesTheScreensPictureWordsForEveryFormat) {
    constexpr int w = 37, h = 11;
    const RECT rects[] = {RECT{0, 0, w, h}, RECT{3, 2, 29, 9}, RECT{36, 10, 37, 11},
                          // Beyond the buffer: only what lies in it is written.
                          RECT{30, 8, 41, 14}};
    for (int bits : {8, 16, 24, 32}) {
        auto src = px::PixelBuffer::Create(w, h, bits);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                src->PutRaw(x, y, DWORD(x * 977 + y * 7919 + 13) * 2654435761u);
        px::XrgbPicture screen;
        screen.Update(*src, RECT{0, 0, w, h});
        px::XrgbPalette palette;
        palette.Follow(*src);
        for (const RECT& r : rects) {
            const int rw = r.right - r.left, rh = r.bottom - r.top;
            const std::size_t stride = std::size_t(rw) + 5;
            constexpr std::uint32_t kUntouched = 0xDEADBEEFu;
            std::vector<std::uint32_t> out(stride * std::size_t(rh), kUntouched);
            px::ConvertRect(*src, r, palette.Colours(), out.data(), stride);
            int wrong = 0;
            for (int y = 0; y < rh; ++y)
                for (std::size_t x = 0; x < stride; ++x) {
                    const int sx = r.left + int(x), sy = r.top + y;
                    const bool inside = int(x) < rw && sx < w && sy < h;
                    const std::uint32_t want = inside ? screen.View().Row(sy)[sx] : kUntouched;
                    if (out[std::size_t(y) * stride + x] != want) ++wrong;
                }
            EXPECT_EQ(wrong, 0) << bits << " bits, " << r.left << "," << r.top;
        }
    }
}

} // namespace
