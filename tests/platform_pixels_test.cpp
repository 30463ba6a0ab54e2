// Pixel buffers and palettes: matching, its cache, the four formats and their raw values, and
// their conversion to the 0x00RRGGBB pictures the backends show.
#include "platform/graphics/Pixels.h"
#include "platform/graphics/Xrgb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// The order of the list gives the palette indices that the tests expect.
std::vector<PALETTEENTRY> Entries(std::initializer_list<COLORREF> colours) {
    std::vector<PALETTEENTRY> out;
    for (COLORREF c : colours)
        out.push_back({GetRValue(c), GetGValue(c), GetBValue(c), 0});
    return out;
}

// Each field of the index is scaled to 0 to 255 and rounded down: red 5 of 7 gives 182, green 3 of
// 7 gives 109, blue 2 of 3 gives 170.
TEST(Palette, DefaultIsTheColourCube) {
    const px::Palette p;
    EXPECT_EQ(p.Size(), 256);
    EXPECT_EQ(p.Colour(0), RGB(0, 0, 0));
    EXPECT_EQ(p.Colour(255), RGB(255, 255, 255));
    // Index bits: red 7-5, green 4-2, blue 1-0.
    EXPECT_EQ(p.Colour(0b101'011'10), RGB(182, 109, 170));
    // The default palette is one shared object, so each call must answer the same address.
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
    // Each colour is asked for twice. The second answer may come from the cache and must agree
    // with the search, also where a tie was decided.
    for (const Case& c : cases) {
        EXPECT_EQ(p.Nearest(c.colour), c.index) << std::hex << c.colour;
        EXPECT_EQ(p.Nearest(c.colour), c.index) << "cached " << std::hex << c.colour;
    }
}

TEST(Palette, SetEntriesForgetsCachedMatches) {
    const auto e = Entries({RGB(0, 0, 0), RGB(255, 255, 255)});
    px::Palette p(e.data(), 2);
    // The value itself does not matter. It only has to change when entries do, so that a holder of
    // derived data can notice.
    const unsigned generation = p.Generation();
    EXPECT_EQ(p.Nearest(RGB(250, 0, 0)), 0);
    EXPECT_EQ(p.Nearest(RGB(250, 250, 250)), 1);
    const auto red = Entries({RGB(255, 0, 0)});
    p.SetEntries(1, 1, red.data());
    EXPECT_NE(p.Generation(), generation);
    EXPECT_EQ(p.Colour(1), RGB(255, 0, 0));
    // This answer was 0 before the change, so a cached match that survived would show here.
    EXPECT_EQ(p.Nearest(RGB(250, 0, 0)), 1);
    // The squared distance to red is 125025 and to black 187500, so index 1 is right again, though
    // for another colour than before.
    EXPECT_EQ(p.Nearest(RGB(250, 250, 250)), 1); // 255-red is nearer than black now
    EXPECT_EQ(p.Nearest(RGB(40, 40, 40)), 0);
}

TEST(Palette, OnlyTheFirstSizeEntriesAreMatched) {
    const auto e = Entries({RGB(0, 0, 0), RGB(0, 0, 255)});
    px::Palette p(e.data(), 2);
    const auto white = Entries({RGB(255, 255, 255)});
    // Index 2 is past the size of 2 but inside the table of 256. The entry is stored and can be
    // read, yet white still goes to blue, the nearer of the first two.
    p.SetEntries(2, 1, white.data());
    EXPECT_EQ(p.Colour(2), RGB(255, 255, 255));
    EXPECT_EQ(p.Nearest(RGB(255, 255, 255)), 1);
    // A size of 0 is raised to 1, and 999 is cut to 256.
    EXPECT_EQ(px::Palette(e.data(), 0).Size(), 1);
    const std::vector<PALETTEENTRY> full(256);
    EXPECT_EQ(px::Palette(full.data(), 999).Size(), 256);
}

TEST(Palette, SetEntriesIsClippedToTheTable) {
    px::Palette p;
    const auto grey = Entries({RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), RGB(4, 4, 4)});
    // The source moves along with the clipping: entry 0 takes element 2 of the list, not element
    // 0.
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
            // A new palette has nothing cached, so its answer comes from a full search. In p the
            // slots are reused by other colours, and a slot that answered for the wrong one would
            // differ from it.
            const px::Palette fresh;
            ASSERT_EQ(p.Nearest(c), fresh.Nearest(c)) << i;
        }
    }
}

struct FormatCase {
    int bits;
    // in is the colour stored and out the colour read back, which differ where the format has too
    // few bits. raw is the stored value between them.
    COLORREF in, out;
    DWORD raw;
};

class PixelFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PixelFormats, EncodeStoreAndReadBack) {
    const FormatCase& c = GetParam();
    px::PixelBuffer b(3, 2, c.bits);
    EXPECT_EQ(b.Encode(c.in), c.raw);
    // 2, 1 is the last pixel. Its neighbours to the left and above are checked below, so a write
    // that is too wide or in the wrong row shows.
    b.Put(2, 1, c.in);
    EXPECT_EQ(b.GetRaw(2, 1), c.raw);
    EXPECT_EQ(b.Get(2, 1), c.out);
    EXPECT_EQ(b.Decode(c.raw), c.out);
    EXPECT_EQ(b.GetRaw(1, 1), 0u) << "neighbours untouched";
    EXPECT_EQ(b.GetRaw(2, 0), 0u);
}

// At 24 and 32 bits the raw value has red in the high byte, the reverse of a COLORREF. At 16 bits
// 0x84, 0x82, 0x08 become 16, 32 and 1, packed as 0x8000 + 0x400 + 1 = 0x8401.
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
    // The second pixel starts three bytes into the row.
    const BYTE* p = b.Row(0) + 3;
    EXPECT_EQ(p[0], 0x33);
    EXPECT_EQ(p[1], 0x22);
    EXPECT_EQ(p[2], 0x11);
}

// Three pixels of 24 bits take 9 bytes and are padded to 12, five take 15 and are padded to 16.
// ByteSize counts the padding: 3 rows of 16 are 48.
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
    // The change goes through the shared palette and the buffer sees it at once. Blue 200 is now
    // nearer to black than to green, so it encodes as 0.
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
    // Looks at every byte, because an unchecked x of 2 in row 0 would land on the first pixel of
    // row 1 instead of outside the buffer.
    for (std::size_t i = 0; i < b.ByteSize(); ++i)
        EXPECT_EQ(b.Data()[i], 0);
}

TEST(PixelBuffer, FillRawExcludesRightAndBottomAndClips) {
    for (int bits : {8, 16, 24, 32}) {
        px::PixelBuffer b(6, 5, bits);
        b.FillRaw(RECT{1, 1, 3, 4}, 7);
        // Clipped on three sides to the last two pixels of the top row.
        b.FillRaw(RECT{4, -3, 100, 1}, 9);
        // The right edge lies left of the left one, so nothing may be written, not even backwards.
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
    // Even at one byte per pixel this is refused, so few bits do not make up for too many pixels.
    EXPECT_EQ(px::PixelBuffer::Create(1 << 16, 1 << 11, 8), nullptr); // 128 megapixels
    // The byte count does not fit 32 bits, so a size computed there would wrap.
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
        // When the outer vector grows it moves the inner ones, and their blocks stay where they
        // are. All arrays therefore exist side by side until the final check.
        arrays.emplace_back(size);
        auto& a = arrays.back();
        EXPECT_EQ(std::count(a.begin(), a.end(), BYTE(0)), std::ptrdiff_t(size));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % 16, 0u);
        // Each array is filled with its own number, 1 to 8. If two blocks overlapped, the later
        // fill would change bytes of the earlier array and its count below would fall short.
        std::fill(a.begin(), a.end(), BYTE(arrays.size()));
    }
    for (std::size_t i = 0; i < arrays.size(); ++i)
        EXPECT_EQ(std::count(arrays[i].begin(), arrays[i].end(), BYTE(i + 1)),
                  std::ptrdiff_t(arrays[i].size()));
}

} // namespace

namespace {

// The picture's words of row y from x to x + n.
std::vector<std::uint32_t> Words(const px::XrgbPicture& p, int x, int y, int n) {
    const std::uint32_t* row = p.View().Row(y) + x;
    return std::vector<std::uint32_t>(row, row + n);
}

TEST(XrgbPicture, EveryFormatBecomesRedGreenBlueWordsWithAnEmptyTopByte) {
    for (int bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        px::PixelBuffer src(3, 1, bits);
        src.Put(0, 0, RGB(255, 255, 255));
        src.Put(1, 0, RGB(255, 0, 0));
        src.Put(2, 0, RGB(0, 0, 255));
        if (bits == 32) src.PutRaw(2, 0, 0xFF0000FFu); // an unused top byte is dropped
        px::XrgbPicture picture;
        EXPECT_EQ(picture.Update(src, RECT{0, 0, 3, 1}), (RECT{0, 0, 3, 1}));
        EXPECT_EQ(Words(picture, 0, 0, 3),
                  (std::vector<std::uint32_t>{0xFFFFFFu, 0xFF0000u, 0x0000FFu}));
    }
}

TEST(XrgbPicture, AnUpdateConvertsTheChangedRectangleClippedAndAnswersIt) {
    px::PixelBuffer src(4, 2, 32);
    px::XrgbPicture picture;
    picture.Reset(4, 2);
    src.Put(0, 0, RGB(1, 2, 3));
    src.Put(3, 1, RGB(4, 5, 6));
    EXPECT_EQ(picture.Update(src, RECT{2, 1, 9, 9}), (RECT{2, 1, 4, 2}));
    EXPECT_EQ(Words(picture, 0, 0, 1), std::vector<std::uint32_t>{0u}); // not said to change
    EXPECT_EQ(Words(picture, 3, 1, 1), std::vector<std::uint32_t>{0x040506u});
    EXPECT_EQ(picture.Update(src, RECT{5, 0, 9, 2}), (RECT{}));
    EXPECT_EQ(picture.Update(src, RECT{}), (RECT{}));
}

TEST(XrgbPicture, ANewSizeConvertsEverything) {
    px::XrgbPicture picture;
    picture.Reset(2, 2);
    px::PixelBuffer src(3, 1, 16);
    src.Put(0, 0, RGB(255, 255, 255));
    EXPECT_EQ(picture.Update(src, RECT{2, 0, 3, 1}), (RECT{0, 0, 3, 1}));
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Height(), 1);
    EXPECT_EQ(Words(picture, 0, 0, 1), std::vector<std::uint32_t>{0xFFFFFFu});
}

// Each step presents a rectangle that leaves pixel 0 out: only a change of colours noticed by
// the picture brings the new colour of pixel 0.
TEST(XrgbPicture, EveryChangeOfAnEightBitPalettesColoursConvertsEverything) {
    auto red = std::make_shared<px::Palette>(), blue = std::make_shared<px::Palette>();
    const PALETTEENTRY r = {255, 0, 0, 0}, b = {0, 0, 255, 0}, g = {0, 255, 0, 0};
    red->SetEntries(7, 1, &r);
    blue->SetEntries(7, 1, &b);
    px::PixelBuffer src(2, 1, 8, red);
    src.PutRaw(0, 0, 7);
    px::XrgbPicture picture;
    const RECT all{0, 0, 2, 1}, right{1, 0, 2, 1};
    EXPECT_EQ(picture.Update(src, right), all); // the first look at the palette
    EXPECT_EQ(Words(picture, 0, 0, 1), std::vector<std::uint32_t>{0xFF0000u});
    EXPECT_EQ(picture.Update(src, right), right);

    red->SetEntries(7, 1, &g); // new colours in the same palette
    EXPECT_EQ(picture.Update(src, right), all);
    EXPECT_EQ(Words(picture, 0, 0, 1), std::vector<std::uint32_t>{0x00FF00u});

    src.SetPalette(blue); // another palette
    EXPECT_EQ(picture.Update(src, right), all);
    EXPECT_EQ(Words(picture, 0, 0, 1), std::vector<std::uint32_t>{0x0000FFu});

    src.SetPalette(nullptr); // the default one
    EXPECT_EQ(picture.Update(src, right), all);
    EXPECT_EQ(Words(picture, 0, 0, 1),
              std::vector<std::uint32_t>{px::Xrgb(px::DefaultPalette().Colour(7))});

    picture.Reset(2, 1); // black, and the colours looked up again
    EXPECT_EQ(Words(picture, 0, 0, 2), (std::vector<std::uint32_t>{0u, 0u}));
    EXPECT_EQ(picture.Update(src, right), all);
}

TEST(XrgbPicture, DeeperFormatsIgnoreTheirPalette) {
    auto palette = std::make_shared<px::Palette>();
    px::PixelBuffer src(2, 1, 32, palette);
    px::XrgbPicture picture;
    picture.Reset(2, 1);
    const PALETTEENTRY g = {0, 255, 0, 0};
    palette->SetEntries(0, 1, &g);
    EXPECT_EQ(picture.Update(src, RECT{1, 0, 2, 1}), (RECT{1, 0, 2, 1}));
}

TEST(PixelFormats, FactsOfTheFourFormats) {
    EXPECT_TRUE(px::IsPixelFormat(8) && px::IsPixelFormat(16) && px::IsPixelFormat(24) &&
                px::IsPixelFormat(32));
    for (int bits : {0, 1, 4, 15, 31, 64})
        EXPECT_FALSE(px::IsPixelFormat(bits)) << bits;
    EXPECT_EQ(px::ColourBits(8), 0xFFu);
    EXPECT_EQ(px::ColourBits(16), 0xFFFFu);
    EXPECT_EQ(px::ColourBits(24), 0xFFFFFFu);
    EXPECT_EQ(px::ColourBits(32), 0xFFFFFFu);
    // The masks say where To565 puts each channel.
    const px::ChannelMasks m = px::Masks(16);
    EXPECT_EQ(px::To565(RGB(255, 0, 0)), m.red);
    EXPECT_EQ(px::To565(RGB(0, 255, 0)), m.green);
    EXPECT_EQ(px::To565(RGB(0, 0, 255)), m.blue);
    EXPECT_EQ(px::Masks(32).red, px::SwapRedBlue(RGB(255, 0, 0)));
    EXPECT_EQ(px::Pitch(3, 8), 4);
    EXPECT_EQ(px::Pitch(3, 24), 12);
    EXPECT_EQ(px::Pitch(5, 16), 12);
}

TEST(Palette, TheCubeEntriesAreTheDefaultPalettes) {
    for (int i = 0; i < 256; ++i) {
        const PALETTEENTRY e = px::CubeEntry(i);
        EXPECT_EQ(RGB(e.peRed, e.peGreen, e.peBlue), px::DefaultPalette().Colour(i)) << i;
        EXPECT_EQ(e.peFlags, 0);
    }
    EXPECT_EQ(px::CubeEntry(0b111'000'11).peRed, 255);
    EXPECT_EQ(px::CubeEntry(0b000'111'00).peGreen, 255);
    EXPECT_EQ(px::CubeEntry(0b000'000'10).peBlue, 170);
}

} // namespace
