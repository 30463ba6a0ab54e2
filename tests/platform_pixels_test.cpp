// Pixel buffers and palettes: matching, its cache, the four formats and their raw values.
#include "platform/graphics/Pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

std::vector<PALETTEENTRY> Entries(std::initializer_list<COLORREF> colours) {
    std::vector<PALETTEENTRY> out;
    for (COLORREF c : colours)
        out.push_back({GetRValue(c), GetGValue(c), GetBValue(c), 0});
    return out;
}

TEST(Palette, DefaultIsTheColourCube) {
    const px::Palette p;
    EXPECT_EQ(p.Size(), 256);
    EXPECT_EQ(p.Colour(0), RGB(0, 0, 0));
    EXPECT_EQ(p.Colour(255), RGB(255, 255, 255));
    // Index bits: red 7-5, green 4-2, blue 1-0.
    EXPECT_EQ(p.Colour(0b101'011'10), RGB(182, 109, 170));
    EXPECT_EQ(&px::DefaultPalette(), &px::DefaultPalette());
    EXPECT_EQ(px::DefaultPalette().Colour(0b001'110'01), RGB(36, 218, 85));
}

TEST(Palette, NearestBySquaredDistanceLowestIndexOnTies) {
    const auto e = Entries({RGB(0, 0, 0), RGB(100, 0, 0), RGB(0, 100, 0), RGB(100, 0, 0),
                            RGB(10, 10, 10), RGB(200, 200, 200)});
    const px::Palette p(e.data(), int(e.size()));
    struct Case {
        COLORREF colour;
        int index;
    } cases[] = {
        {RGB(0, 0, 0), 0},
        {RGB(100, 0, 0), 1}, // entries 1 and 3 are equal: the lower one
        {RGB(90, 5, 0), 1},
        {RGB(100, 100, 0), 1}, // 1 and 2 equally far: the lower one
        {RGB(6, 6, 6), 4},     // 108 from 0, 48 from 4
        {RGB(5, 5, 5), 0},     // 75 from both 0 and 4: the lower one
        {RGB(255, 255, 255), 5},
        {PALETTERGB(0, 100, 0), 2},
        {0xFF000000u | RGB(200, 200, 190), 5}, // any top byte is ignored
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p.Nearest(c.colour), c.index) << std::hex << c.colour;
        EXPECT_EQ(p.Nearest(c.colour), c.index) << "cached " << std::hex << c.colour;
    }
}

TEST(Palette, SetEntriesForgetsCachedMatches) {
    const auto e = Entries({RGB(0, 0, 0), RGB(255, 255, 255)});
    px::Palette p(e.data(), 2);
    const unsigned generation = p.Generation();
    EXPECT_EQ(p.Nearest(RGB(250, 0, 0)), 0);
    EXPECT_EQ(p.Nearest(RGB(250, 250, 250)), 1);
    const auto red = Entries({RGB(255, 0, 0)});
    p.SetEntries(1, 1, red.data());
    EXPECT_NE(p.Generation(), generation);
    EXPECT_EQ(p.Colour(1), RGB(255, 0, 0));
    EXPECT_EQ(p.Nearest(RGB(250, 0, 0)), 1);
    EXPECT_EQ(p.Nearest(RGB(250, 250, 250)), 1); // 255-red is nearer than black now
    EXPECT_EQ(p.Nearest(RGB(40, 40, 40)), 0);
}

TEST(Palette, OnlyTheFirstSizeEntriesAreMatched) {
    const auto e = Entries({RGB(0, 0, 0), RGB(0, 0, 255)});
    px::Palette p(e.data(), 2);
    const auto white = Entries({RGB(255, 255, 255)});
    p.SetEntries(2, 1, white.data());
    EXPECT_EQ(p.Colour(2), RGB(255, 255, 255));
    EXPECT_EQ(p.Nearest(RGB(255, 255, 255)), 1);
    EXPECT_EQ(px::Palette(e.data(), 0).Size(), 1);
    const std::vector<PALETTEENTRY> full(256);
    EXPECT_EQ(px::Palette(full.data(), 999).Size(), 256);
}

TEST(Palette, SetEntriesIsClippedToTheTable) {
    px::Palette p;
    const auto grey = Entries({RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), RGB(4, 4, 4)});
    p.SetEntries(-2, 4, grey.data()); // entries 0 and 1 take the last two
    EXPECT_EQ(p.Colour(0), RGB(3, 3, 3));
    EXPECT_EQ(p.Colour(1), RGB(4, 4, 4));
    p.SetEntries(254, 4, grey.data());
    EXPECT_EQ(p.Colour(254), RGB(1, 1, 1));
    EXPECT_EQ(p.Colour(255), RGB(2, 2, 2));
}

TEST(Palette, ManyColoursThroughTheCacheMatchAFullSearch) {
    px::Palette p;
    // More distinct colours than cache slots, twice: every answer equals a fresh palette's.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 5000; ++i) {
            const COLORREF c = RGB(i * 7, i * 13, i * 29);
            const px::Palette fresh;
            ASSERT_EQ(p.Nearest(c), fresh.Nearest(c)) << i;
        }
    }
}

struct FormatCase {
    int bits;
    COLORREF in, out;
    DWORD raw;
};

class PixelFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PixelFormats, EncodeStoreAndReadBack) {
    const FormatCase& c = GetParam();
    px::PixelBuffer b(3, 2, c.bits);
    EXPECT_EQ(b.Encode(c.in), c.raw);
    b.Put(2, 1, c.in);
    EXPECT_EQ(b.GetRaw(2, 1), c.raw);
    EXPECT_EQ(b.Get(2, 1), c.out);
    EXPECT_EQ(b.Decode(c.raw), c.out);
    EXPECT_EQ(b.GetRaw(1, 1), 0u) << "neighbours untouched";
    EXPECT_EQ(b.GetRaw(2, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    All, PixelFormats,
    ::testing::Values(FormatCase{32, RGB(0x12, 0x34, 0x56), RGB(0x12, 0x34, 0x56), 0x123456},
                      FormatCase{32, PALETTERGB(1, 2, 3), RGB(1, 2, 3), 0x010203},
                      FormatCase{24, RGB(0x12, 0x34, 0x56), RGB(0x12, 0x34, 0x56), 0x123456},
                      FormatCase{16, RGB(255, 255, 255), RGB(255, 255, 255), 0xFFFF},
                      FormatCase{16, RGB(0, 0, 0), RGB(0, 0, 0), 0},
                      // 5-6-5 keeps the top bits and repeats them into the low ones.
                      FormatCase{16, RGB(0x84, 0x82, 0x08), RGB(0x84, 0x82, 0x08), 0x8401},
                      FormatCase{16, RGB(0x87, 0x43, 0x0F), RGB(0x84, 0x41, 0x08), 0x8201},
                      FormatCase{8, RGB(255, 255, 255), RGB(255, 255, 255), 255},
                      FormatCase{8, PALETTERGB(180, 110, 168), RGB(182, 109, 170), 0b101'011'10}));

TEST(PixelBuffer, TwentyFourBitPixelsAreBlueGreenRedBytes) {
    px::PixelBuffer b(2, 1, 24);
    b.Put(1, 0, RGB(0x11, 0x22, 0x33));
    const BYTE* p = b.Row(0) + 3;
    EXPECT_EQ(p[0], 0x33);
    EXPECT_EQ(p[1], 0x22);
    EXPECT_EQ(p[2], 0x11);
}

TEST(PixelBuffer, RowsArePaddedToFourBytes) {
    EXPECT_EQ(px::PixelBuffer(3, 2, 8).Pitch(), 4);
    EXPECT_EQ(px::PixelBuffer(3, 2, 16).Pitch(), 8);
    EXPECT_EQ(px::PixelBuffer(3, 2, 24).Pitch(), 12);
    EXPECT_EQ(px::PixelBuffer(5, 2, 24).Pitch(), 16);
    EXPECT_EQ(px::PixelBuffer(3, 2, 32).Pitch(), 12);
    EXPECT_EQ(px::PixelBuffer(5, 3, 24).ByteSize(), 48u);
}

TEST(PixelBuffer, EightBitUsesItsPaletteLiveAndTheDefaultWithout) {
    const auto e = Entries({RGB(0, 0, 0), RGB(0, 0, 255)});
    auto pal = std::make_shared<px::Palette>(e.data(), 2);
    px::PixelBuffer b(1, 1, 8, pal);
    EXPECT_EQ(b.Encode(RGB(0, 0, 200)), 1u);
    const auto green = Entries({RGB(0, 255, 0)});
    pal->SetEntries(1, 1, green.data());
    EXPECT_EQ(b.Decode(1), RGB(0, 255, 0));
    EXPECT_EQ(b.Encode(RGB(0, 0, 200)), 0u);
    px::PixelBuffer plain(1, 1, 8);
    EXPECT_EQ(plain.Decode(0b111'000'11), RGB(255, 0, 255));
}

TEST(PixelBuffer, GetAndPutOutsideAreHarmless) {
    px::PixelBuffer b(2, 2, 32);
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}, {-100000, 5}}) {
        b.Put(x, y, RGB(1, 2, 3));
        EXPECT_EQ(b.Get(x, y), CLR_INVALID);
    }
    for (std::size_t i = 0; i < b.ByteSize(); ++i)
        EXPECT_EQ(b.Data()[i], 0);
}

TEST(PixelBuffer, FillRawExcludesRightAndBottomAndClips) {
    for (int bits : {8, 16, 24, 32}) {
        px::PixelBuffer b(6, 5, bits);
        b.FillRaw(RECT{1, 1, 3, 4}, 7);
        b.FillRaw(RECT{4, -3, 100, 1}, 9);
        b.FillRaw(RECT{3, 3, 2, 5}, 5); // empty
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                DWORD want = 0;
                if (x >= 1 && x < 3 && y >= 1 && y < 4) want = 7;
                if (x >= 4 && y < 1) want = 9;
                EXPECT_EQ(b.GetRaw(x, y), want) << bits << " bits at " << x << "," << y;
            }
        }
    }
}

TEST(PixelBuffer, CreateRefusesImpossibleBuffers) {
    EXPECT_NE(px::PixelBuffer::Create(4, 4, 16), nullptr);
    EXPECT_EQ(px::PixelBuffer::Create(0, 4, 16), nullptr);
    EXPECT_EQ(px::PixelBuffer::Create(4, -1, 16), nullptr);
    EXPECT_EQ(px::PixelBuffer::Create(4, 4, 15), nullptr);
    EXPECT_EQ(px::PixelBuffer::Create(1 << 16, 1 << 11, 8), nullptr); // 128 megapixels
    EXPECT_EQ(px::PixelBuffer::Create(0x7FFFFFFF, 0x7FFFFFFF, 32), nullptr);
}

// Sizes about the thresholds of the pixel arrays' placement: each array is zeroed, holds all of
// its bytes, is aligned for any pixel and stays apart from the others (the sanitizers see any
// byte written out of an array's block).
TEST(PixelBuffer, ArraysOfEverySizeHoldTheirBytesApart) {
    const std::size_t kiB = 1024, huge = 2048 * kiB;
    std::vector<std::vector<BYTE, px::PixelAllocator<BYTE>>> arrays;
    for (std::size_t size : {std::size_t(0), std::size_t(1), 64 * kiB - 1, 64 * kiB,
                             huge - 4 * kiB - 1, huge - 4 * kiB, huge, 4 * huge + 1}) {
        SCOPED_TRACE(size);
        arrays.emplace_back(size);
        auto& a = arrays.back();
        EXPECT_EQ(std::count(a.begin(), a.end(), BYTE(0)), std::ptrdiff_t(size));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % 16, 0u);
        std::fill(a.begin(), a.end(), BYTE(arrays.size()));
    }
    for (std::size_t i = 0; i < arrays.size(); ++i)
        EXPECT_EQ(std::count(arrays[i].begin(), arrays[i].end(), BYTE(i + 1)),
                  std::ptrdiff_t(arrays[i].size()));
}

} // namespace
