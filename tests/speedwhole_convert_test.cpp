// The conversion of pixel rows to the screen's 0x00RRGGBB words, checked pixel by pixel against
// the colour each raw value decodes to: rows of every length around the conversion's blocks, from
// every start within a word, and nothing written beside them.
#include "platform/graphics/Xrgb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// A palette whose 256 colours all differ, in each channel from their neighbours too.
std::shared_ptr<px::Palette> DistinctPalette() {
    auto palette = std::make_shared<px::Palette>();
    for (int i = 0; i < 256; ++i) {
        const PALETTEENTRY e = {BYTE(i), BYTE(255 - i), BYTE(i * 7 + 3), 0};
        palette->SetEntries(i, 1, &e);
    }
    return palette;
}

// Raw values that differ from pixel to pixel and row to row in every byte.
std::shared_ptr<px::PixelBuffer> Varied(int w, int h, int bits) {
    auto src = px::PixelBuffer::Create(w, h, bits, bits == 8 ? DistinctPalette() : nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src->PutRaw(x, y, DWORD(x * 0x01030507u + y * 0x0B0D1113u + 0x61u));
    return src;
}

TEST(SpeedWholeConvertTest, EveryRowLengthAndStartGivesEachPixelsDecodedColour) {
    constexpr int w = 56, h = 3;
    constexpr std::uint32_t kUntouched = 0xDEADBEEFu;
    for (int bits : {8, 16, 24, 32}) {
        const auto src = Varied(w, h, bits);
        px::XrgbPalette palette;
        palette.Follow(*src);
        for (int left = 0; left < 9; ++left)
            for (int width = 1; left + width <= w; ++width) {
                const RECT r{left, 0, left + width, h};
                const std::size_t stride = std::size_t(width) + 2;
                std::vector<std::uint32_t> out(stride * std::size_t(h), kUntouched);
                px::ConvertRect(*src, r, palette.Colours(), out.data(), stride);
                int wrong = 0;
                for (int y = 0; y < h; ++y)
                    for (std::size_t x = 0; x < stride; ++x) {
                        const int sx = left + int(x);
                        const std::uint32_t want =
                            int(x) < width ? px::Xrgb(src->Decode(src->GetRaw(sx, y))) : kUntouched;
                        if (out[std::size_t(y) * stride + x] != want) ++wrong;
                    }
                EXPECT_EQ(wrong, 0) << bits << " bits, from " << left << ", " << width << " wide";
            }
    }
}

// The whole screen at 8 bits, as a present after a change of palette converts it.
TEST(SpeedWholeConvertTest, AWholeEightBitScreenTakesItsPalettesColours) {
    constexpr int w = 640, h = 480;
    const auto src = Varied(w, h, 8);
    px::XrgbPicture picture;
    ASSERT_EQ(picture.Update(*src, RECT{0, 0, 1, 1}), (RECT{0, 0, w, h}));
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (picture.View().Row(y)[x] != px::Xrgb(src->Decode(src->GetRaw(x, y)))) ++wrong;
    EXPECT_EQ(wrong, 0);
}

} // namespace
