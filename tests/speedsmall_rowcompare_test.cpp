// Copies that write only what differs, over rows short enough to be compared without memcmp:
// a single differing byte anywhere in a row of any length is found, and its box is exact.
#include "platform/graphics/RowCompare.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SpeedsmallRowCompare, OneDifferingByteOfAShortRowIsFoundWherever) {
    for (int w : {1, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 39, 40, 63, 64, 65}) {
        for (int bpp : {1, 4}) {
            const int n = w * bpp, h = 3;
            for (int row = 0; row < h; ++row) {
                for (int at = 0; at < n; ++at) {
                    std::vector<BYTE> src(std::size_t(n * h), 0x2D), dst = src;
                    src[std::size_t(row * n + at)] = 0x77;
                    const RECT box = rows::CopyChanges(dst.data(), std::size_t(n), src.data(),
                                                       std::size_t(n), w, h, bpp);
                    SCOPED_TRACE(testing::Message() << "w " << w << " bpp " << bpp << " row " << row
                                                    << " byte " << at);
                    EXPECT_EQ(box.left, at / bpp);
                    EXPECT_EQ(box.right, at / bpp + 1);
                    EXPECT_EQ(box.top, row);
                    // A box as wide as the copy takes the rows below it whole.
                    EXPECT_EQ(box.bottom, n == 1 ? h : row + 1);
                    EXPECT_EQ(dst, src);
                }
            }
        }
    }
}

// After the first differing row, a later row that differs only inside the box must still be
// written: it is compared within the box alone.
TEST(SpeedsmallRowCompare, ALaterRowThatDiffersOnlyInsideTheBoxIsWritten) {
    for (int w : {5, 12, 24, 40}) {
        const int h = 4;
        for (int at = 1; at < w - 1; ++at) {
            std::vector<BYTE> src(std::size_t(w * h), 0), dst = src;
            src[std::size_t(1 * w)] = 1;         // row 1: the box spans the whole row
            src[std::size_t(1 * w + w - 1)] = 1; // from its first byte to its last
            src[std::size_t(3 * w + at)] = 9;    // row 3: inside the box only
            const RECT box =
                rows::CopyChanges(dst.data(), std::size_t(w), src.data(), std::size_t(w), w, h, 1);
            SCOPED_TRACE(testing::Message() << "w " << w << " byte " << at);
            EXPECT_EQ(box.top, 1);
            EXPECT_EQ(box.bottom, 4);
            EXPECT_EQ(dst, src);
        }
    }
}

} // namespace
