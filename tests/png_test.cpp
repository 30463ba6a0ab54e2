// The shared PNG writer and reader: what is written reads back pixel for pixel, the same picture
// gives the same bytes, and what is not a picture is refused without a crash.
#include "base/Png.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

png::Picture Gradient(int w, int h) {
    png::Picture p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.pixels.push_back(std::uint32_t(x * 255 / w) << 16 | std::uint32_t(y * 255 / h) << 8 |
                               std::uint32_t((x ^ y) & 0xFF));
    return p;
}

TEST(PngTest, WhatIsWrittenReadsBackAndTheSamePictureGivesTheSameBytes) {
    test::TempDir tmp;
    const png::Picture picture = Gradient(37, 23); // odd sides: no row padding hides a fault
    std::string error;
    ASSERT_TRUE(png::Write(tmp.File("a.png"), picture, &error)) << error;
    png::Picture back;
    ASSERT_TRUE(png::Read(tmp.File("a.png"), &back, &error)) << error;
    EXPECT_EQ(back, picture);

    std::string bytes;
    ASSERT_TRUE(png::Encode(picture, &bytes, &error));
    EXPECT_EQ(test::ReadFile(tmp.File("a.png")), bytes);
    ASSERT_TRUE(png::Write(tmp.File("b.png"), picture.width, picture.height, picture.pixels));
    EXPECT_EQ(test::ReadFile(tmp.File("b.png")), bytes);
}

TEST(PngTest, RowsFromASourceAndGreyReadBackAsRgb) {
    test::TempDir tmp;
    std::string bytes, error;
    ASSERT_TRUE(png::Encode(
        5, 3, png::Colour::Grey,
        [](int y, std::uint8_t* row) {
            for (int x = 0; x < 5; ++x)
                row[x] = std::uint8_t(y * 100 + x);
        },
        &bytes, &error, 1))
        << error;
    test::WriteFile(tmp.File("g.png"), bytes);
    png::Picture back;
    ASSERT_TRUE(png::Read(tmp.File("g.png"), &back));
    ASSERT_EQ(back.width, 5);
    ASSERT_EQ(back.height, 3);
    EXPECT_EQ(back.pixels[0], 0x000000u);
    EXPECT_EQ(back.pixels[2 * 5 + 4], 0xCCCCCCu); // 204 in every channel
}

TEST(PngTest, APictureWhosePixelsDoNotMatchItsSidesIsNotWritten) {
    test::TempDir tmp;
    png::Picture shortOne = Gradient(4, 4);
    shortOne.pixels.pop_back();
    png::Picture longOne = Gradient(4, 4);
    longOne.pixels.push_back(0);
    for (const png::Picture& p : {shortOne, longOne, png::Picture{}, png::Picture{-1, 4, {}}}) {
        std::string error;
        EXPECT_FALSE(png::Write(tmp.File("x.png"), p, &error));
        EXPECT_EQ(error, "no picture to write");
    }
    // A screen buffer may hold more than the picture; fewer pixels than its sides is a fault.
    const std::vector<std::uint32_t> screen(20, 0xFFFFFF);
    EXPECT_TRUE(png::Write(tmp.File("s.png"), 4, 4, screen));
    EXPECT_FALSE(png::Write(tmp.File("s.png"), 5, 5, screen));
}

TEST(PngTest, WhatIsNoPictureIsRefusedWithAnEmptyResult) {
    test::TempDir tmp;
    std::string good;
    ASSERT_TRUE(png::Encode(Gradient(8, 8), &good, nullptr));
    std::string wide;
    ASSERT_TRUE(png::Encode(
        png::kMaxSide + 1, 1, png::Colour::Grey, [](int, std::uint8_t*) {}, &wide, nullptr, 1));
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "hello, this is no picture"},
        {"cut", good.substr(0, good.size() / 2)},
        {"signature only", good.substr(0, 8)},
        {"wider than the largest side", wide},
    };
    for (const Case& c : cases) {
        test::WriteFile(tmp.File("bad.png"), c.bytes);
        png::Picture out = Gradient(2, 2);
        std::string error;
        EXPECT_FALSE(png::Read(tmp.File("bad.png"), &out, &error)) << c.name;
        EXPECT_EQ(out, png::Picture{}) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    png::Picture out;
    EXPECT_FALSE(png::Read(tmp.File("missing.png"), &out));
}

TEST(PngTest, AFileThatCannotBeMadeIsAFailureNamingIt) {
    test::TempDir tmp;
    std::string error;
    EXPECT_FALSE(png::Write(tmp.File("no/such/folder/a.png"), Gradient(2, 2), &error));
    EXPECT_NE(error.find("no/such/folder/a.png"), std::string::npos) << error;
}

} // namespace
