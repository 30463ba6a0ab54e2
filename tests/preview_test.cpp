// rdr preview and rdr sheet: the preview strip that the saver's preview loader reads with its
// four tiles where they belong, and the contact sheet of a folder's drawings.
#include "host/Preview.h"
#include "platform/system/Memory.h"
#include "tools/Cli.h"
#include "tools/Preview.h"
#include "tools/Sheet.h"

#include "tests/support/Png.h"
#include "tests/support/RenderFileBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace {

using test::RenderFileBuilder;

// The colour of the packed bitmap's pixel x, y (from the top) through its colour table.
std::uint32_t PixelOf(const BYTE* dib, int x, int y) {
    // The header stores its numbers with the low byte first. The low 16 bits of the height are
    // enough for a strip 112 rows high.
    const int height = int(dib[8] | (dib[9] << 8));
    const BYTE* rows = dib + 40 + 4 * 256;
    // Rows are stored from the bottom up, so row 0 from the top is the last one. A row of 600
    // one-byte pixels is already a multiple of 4, so no padding enters the step.
    const BYTE index = rows[std::size_t(height - 1 - y) * 600 + std::size_t(x)];
    // A colour table entry is four bytes in the order blue, green, red and reserved; the result is
    // put together as 0x00RRGGBB.
    const BYTE* e = dib + 40 + 4 * index;
    return (std::uint32_t(e[2]) << 16) | (std::uint32_t(e[1]) << 8) | e[0];
}

// The strip goes the whole way: four drawings of one flat colour each are written, rdr joins them
// into a bitmap, and the saver's own loader reads it back. In the cube red and green step by 255 /
// 7 and blue by 255 / 3, so 218 is 6 * 255 / 7 and 170 is 2 * 255 / 3, both rounded down.
TEST(PreviewTest, TheSaversLoaderReadsTheStripWithItsTiles) {
    test::TempDir tmp;
    // Entries of the drawings' palette (the 3-3-2 cube), which the 8-bit replay keeps exactly.
    const COLORREF colours[4] = {RGB(218, 36, 0), RGB(36, 182, 85), RGB(36, 72, 170),
                                 RGB(255, 218, 85)};
    std::vector<std::string> args = {"preview"};
    for (int i = 0; i < 4; ++i) {
        const std::string name = tmp.File("d" + std::to_string(i) + ".rdr");
        ASSERT_TRUE(RenderFileBuilder(
                        RenderFileBuilder::Plain(600, 450).SetColor(0, colours[i]).FillPaper())
                        .WriteTo(name));
        args.push_back(name);
    }
    args.insert(args.end(), {"-o", tmp.File("preview.bmp")});
    std::ostringstream o, e;
    ASSERT_EQ(rdr::RunRdr(args, o, e), 0) << e.str();

    std::FILE* f = std::fopen(tmp.File("preview.bmp").c_str(), "rb");
    ASSERT_TRUE(f);
    HGLOBAL block = LoadPackedDib(f);
    std::fclose(f);
    ASSERT_TRUE(block);
    const BYTE* dib = static_cast<const BYTE*>(GlobalLock(block));
    // The first 16 bytes are the header size 40, the width 0x258 = 600 (four tiles of 150), the
    // height 0x70 = 112, one plane and 8 bits a pixel. memcmp is used because the bytes contain
    // zeros.
    EXPECT_EQ(std::memcmp(dib, "\x28\0\0\0\x58\x02\0\0\x70\0\0\0\x01\0\x08\0", 16), 0);
    EXPECT_EQ(DibColorCount(dib, GlobalSize(block)), 256);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // A COLORREF keeps red in its lowest byte, so the channels are put in the order that
        // PixelOf returns.
        const std::uint32_t want =
            (GetRValue(colours[i]) << 16) | (GetGValue(colours[i]) << 8) | GetBValue(colours[i]);
        // The middle of the tile and a point close to its corner are both read. A 600 x 450
        // drawing is 112 * 4 / 3 = 149.3 columns wide at this height, so it all but fills the tile
        // and the point near the corner shows the drawing too.
        EXPECT_EQ(PixelOf(dib, 150 * i + 75, 56), want);
        EXPECT_EQ(PixelOf(dib, 150 * i + 2, 1), want);
    }
    GlobalUnlock(block);
    GlobalFree(block);
}

TEST(PreviewTest, ATileKeepsThePicturesProportionsOnTheScreensGrey) {
    // At a height of 112 this picture is 112 * 100 / 200 = 56 columns wide. Centred in 150 it
    // starts near column 47 and ends near 103, so column 75 is picture while 5 and 145 are
    // background.
    trace::Image tall(100, 200, 0);
    const trace::Image tile = trace::PreviewTile(tall);
    ASSERT_EQ(tile.width, 150);
    ASSERT_EQ(tile.height, 112);
    EXPECT_EQ(tile.At(75, 56)[0], 0);
    EXPECT_EQ(tile.At(5, 56)[0], 90);
    EXPECT_EQ(tile.At(145, 56)[0], 90);
}

TEST(PreviewTest, TheBitmapFileLayout) {
    trace::IndexedImage im;
    im.width = 6, im.height = 2;
    im.index = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    im.palette[1] = {10, 20, 30};
    const std::string bmp = trace::BitmapFile(im);
    // The file header takes 14 bytes, the bitmap header 40 and the colour table 256 * 4 = 1024.
    // Each row of 6 pixels grows to 8 bytes.
    ASSERT_EQ(bmp.size(), 14u + 40 + 1024 + 2 * 8);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // The pixels start at 14 + 40 + 1024 = 1078 = 0x436; only the low byte of that offset, 0x36,
    // is compared.
    EXPECT_EQ(std::uint8_t(bmp[10]), (14 + 40 + 1024) & 0xFF);
    // Entry 1 lies 4 bytes into the table and turns {10, 20, 30} into blue 0x1E, green 0x14, red
    // 0x0A and a zero. The length is given because the string would otherwise end at that zero.
    EXPECT_EQ(bmp.substr(14 + 40 + 4, 4), std::string("\x1E\x14\x0A\0", 4));
    // Rows from the bottom up, each padded to 4 bytes.
    EXPECT_EQ(bmp.substr(14 + 40 + 1024, 8), std::string("\x07\x08\x09\x0A\x0B\x0C\0\0", 8));
}

TEST(PreviewTest, BadDrawingsAndArguments) {
    test::TempDir tmp;
    ASSERT_TRUE(RenderFileBuilder(RenderFileBuilder::Plain(600, 450)).WriteTo(tmp.File("a.rdr")));
    ASSERT_TRUE(RenderFileBuilder().Raw("xy").WriteTo(tmp.File("cut.rdr")));
    // 60001 points zigzagging 1000 pixels: more painting than rdr replays.
    RenderFileBuilder zigzag = RenderFileBuilder::Plain(1020, 1020);
    std::vector<test::RenderPoint> points;
    for (int i = 0; i < 70001; ++i)
        points.push_back(i % 2 ? test::RenderPoint{0, 0} : test::RenderPoint{1000, 1000});
    ASSERT_TRUE(zigzag.Stroke(points).WriteTo(tmp.File("bad.rdr")));
    const std::string a = tmp.File("a.rdr"), out = tmp.File("p.bmp");
    // A run with its exit status and a piece of what it must say on the error stream. Wrong
    // arguments give 2, a drawing that cannot be opened or replayed gives 1, and a damaged one
    // that still plays gives 0 with a warning.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"preview", a, a, a, "-o", out}, 2, "exactly four"},
        {{"preview", a, a, a, a}, 2, "needs -o"},
        {{"preview", a, a, a, tmp.File("none.rdr"), "-o", out}, 1, "none.rdr"},
        {{"preview", a, a, a, tmp.File("bad.rdr"), "-o", out}, 1, "cannot replay"},
        // The saver plays a file cut short, and so does the preview.
        {{"preview", a, a, a, tmp.File("cut.rdr"), "-o", out},
         0,
         "cut.rdr: warning: offset 2: the file ends at byte 2, inside the picture header"},
    };
    for (const Case& c : cases) {
        std::ostringstream o, e;
        EXPECT_EQ(rdr::RunRdr(c.args, o, e), c.status) << e.str();
        EXPECT_NE(e.str().find(c.message), std::string::npos) << e.str();
    }
}

TEST(SheetTest, EveryDrawingOfTheFolderWithItsName) {
    test::TempDir tmp;
    const std::string folder = tmp.File("art");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(RenderFileBuilder(
                    RenderFileBuilder::Plain(600, 450).SetColor(0, RGB(250, 0, 0)).FillPaper())
                    .WriteTo(folder + "/b.rdr"));
    ASSERT_TRUE(RenderFileBuilder(
                    RenderFileBuilder::Plain(300, 300).SetColor(0, RGB(0, 0, 250)).FillPaper())
                    .WriteTo(folder + "/A.RDR"));
    // The two letters 0x6E 0x6F, read low byte first, make the format word 0x6F6E. The file is
    // warned about but keeps its place on the sheet.
    ASSERT_TRUE(RenderFileBuilder().Raw("no").WriteTo(folder + "/c.rdr"));
    std::ostringstream o, e;
    ASSERT_EQ(
        rdr::RunRdr({"sheet", folder, "-o", tmp.File("s.png"), "--columns", "2", "--width", "100"},
                    o, e),
        0)
        << e.str();
    EXPECT_NE(e.str().find("rdr sheet: c.rdr: warning: offset 0: unknown format word 0x6F6E"),
              std::string::npos)
        << e.str();
    test::Picture sheet;
    ASSERT_TRUE(test::ReadPng(tmp.File("s.png"), &sheet));
    // Two columns of 100 x 75 thumbnails with 12 pixels between, labels of 18 pixels.
    EXPECT_EQ(sheet.width, 12 + 2 * 112);
    EXPECT_EQ(sheet.height, 12 + 2 * (75 + 18 + 12));
    // In name order: A.RDR (blue), then b.rdr (red), as the 8-bit replay snaps them to the cube.
    EXPECT_EQ(sheet.pixels[std::size_t(12 + 37) * sheet.width + 12 + 50], 0x0000FFu);
    EXPECT_EQ(sheet.pixels[std::size_t(12 + 37) * sheet.width + 124 + 50], 0xFF0000u);

    std::ostringstream o2, e2;
    EXPECT_EQ(rdr::RunRdr({"sheet", tmp.File("none"), "-o", tmp.File("x.png")}, o2, e2), 1);
    std::filesystem::create_directories(tmp.File("empty"));
    EXPECT_EQ(rdr::RunRdr({"sheet", tmp.File("empty"), "-o", tmp.File("x.png")}, o2, e2), 1);
    // Both a missing folder and an empty one end with status 1; the message looked for belongs to
    // the empty one.
    EXPECT_NE(e2.str().find("holds no drawings"), std::string::npos);
}

// The label starts at (1, 1), so the bar of 'I' at x = 3 is the third column of a glyph 5 wide,
// and it runs down rows 1 to 7. The next glyph starts 6 further on, at x = 7. Two glyphs and the
// gap between them make 5 + 1 + 5 = 11, and scale 2 doubles that.
TEST(SheetTest, LabelsInTheBuiltInFont) {
    rdr::Picture p;
    p.width = 40, p.height = 10;
    p.pixels.assign(400, 0);
    trace::DrawLabel(&p, 1, 1, "I-", 0xFFFFFF);
    // 'I' is a vertical bar in its middle column, '-' a bar across the middle row.
    EXPECT_EQ(p.pixels[std::size_t(1) * 40 + 3], 0xFFFFFFu);
    EXPECT_EQ(p.pixels[std::size_t(7) * 40 + 3], 0xFFFFFFu);
    EXPECT_EQ(p.pixels[std::size_t(4) * 40 + 7], 0xFFFFFFu);
    EXPECT_EQ(p.pixels[std::size_t(1) * 40 + 7], 0u);
    EXPECT_EQ(trace::LabelWidth("I-"), 11);
    EXPECT_EQ(trace::LabelWidth("I-", 2), 22);
}

} // namespace
