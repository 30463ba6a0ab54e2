// Shared-memory pictures of a band of rows each, on an Xvfb of its own: a rectangle taller than
// one picture holds goes out in bands that together cover it, each in its place.
#include "platform/backends/qt/X11.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would rename its names.
#include "tests/support/ShmSurfaceTest.h"

#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 2100, kHeight = 300;

// The colour the test gives window pixel x, y: a different one in every row and column.
std::uint32_t Colour(int x, int y) {
    return std::uint32_t(y) << 12 | std::uint32_t(x);
}

using SpeedShmTest = test::ShmSurfaceTest<kWidth, kHeight>;

TEST_F(SpeedShmTest, ATallRectangleGoesOutInBandsThatCoverItExactly) {
    // A rectangle that fits one picture is one band of all its rows.
    s->Begin(5, 6, 100, 200);
    EXPECT_EQ(s->Rows(), 200);
    // The whole window does not fit one: bands of the rows that fit, written and sent in turn.
    const struct {
        int x, y, w, h;
    } boxes[] = {{0, 0, kWidth, kHeight}, {3, 7, kWidth - 10, kHeight - 20}};
    for (const auto& b : boxes) {
        int bands = 0;
        for (int top = b.y; top < b.y + b.h; ++bands) {
            std::uint32_t* p = s->Begin(b.x, top, b.w, b.y + b.h - top);
            ASSERT_GT(s->Rows(), 0);
            ASSERT_LE(std::size_t(s->Rows()) * s->Stride(), qtb::ShmSurface::kPictureWords);
            for (int y = 0; y < s->Rows(); ++y)
                for (int x = 0; x < b.w; ++x)
                    p[std::size_t(y) * s->Stride() + std::size_t(x)] =
                        Colour(b.x + x, top + y) + (b.x > 0 ? 1u : 0u);
            s->Put();
            top += s->Rows();
        }
        EXPECT_GT(bands, 2);
    }
    Settle();
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
        const std::vector<unsigned long> row = screen->Row(y);
        for (int x = 0; x < kWidth; ++x) {
            const bool second = x >= 3 && x < kWidth - 7 && y >= 7 && y < kHeight - 13;
            if (row[std::size_t(x)] != ((Colour(x, y) + (second ? 1u : 0u)) & 0xFFFFFFu)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The server keeps a mode picture and shows any rectangle of it enlarged: every window pixel is
// its own mode pixel's, squares cut at the rectangle's sides included; the margin is filled.
TEST_F(SpeedShmTest, TheKeptPictureIsShownEnlargedPixelForPixel) {
    // Sampling by a factor whose reciprocal is not exact could land in a neighbour.
    EXPECT_FALSE(s->KeepPicture(100, 50, 3));
    constexpr int srcW = 130, srcH = 70;
    for (int k : {2, 4}) {
        ASSERT_TRUE(s->KeepPicture(srcW, srcH, k)) << k;
        // Mode pixel x, y: a colour of its own, sent in bands of the kept picture.
        for (int top = 0; top < srcH;) {
            std::uint32_t* p = s->Begin(0, top, srcW, srcH - top, qtb::ShmSurface::Into::Kept);
            for (int y = 0; y < s->Rows(); ++y)
                for (int x = 0; x < srcW; ++x)
                    p[std::size_t(y) * s->Stride() + std::size_t(x)] =
                        0xFF000000u | Colour(x, top + y);
            s->Put();
            top += s->Rows();
        }
        const int left = 11, top = 3;
        s->Fill(0, 0, kWidth, kHeight, 0x00ABCDEFu);
        // All but a frame of 3 pixels of the target, cutting squares on every side.
        const int w = srcW * k - 6, h = std::min(srcH * k, kHeight - top) - 6;
        s->Show(left + 3, top + 3, w, h, left, top);
        s->Flush();
        Settle();
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            const std::vector<unsigned long> row = screen->Row(y);
            for (int x = 0; x < kWidth; ++x) {
                const bool shown =
                    x >= left + 3 && x < left + 3 + w && y >= top + 3 && y < top + 3 + h;
                const unsigned long want =
                    shown ? Colour((x - left) / k, (y - top) / k) & 0xFFFFFFu : 0xABCDEFu;
                if (row[std::size_t(x)] != want) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << k;
    }
}

} // namespace
