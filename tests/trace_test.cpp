// rdr trace: pictures read from PNG, JPEG and BMP files (and refused with a clear message when
// they are not pictures, are empty, cut off or huge), the hatching geometry, the pace model
// against the saver's own replay, and traced drawings that the player reads without a warning,
// keep to their time and come out the same every time.
#include "tools/Cli.h"
#include "tools/RdrFormat.h"
#include "tools/Replay.h"
#include "tools/trace/Trace.h"
#include "tools/trace/TraceHatch.h"
#include "tools/trace/TraceImage.h"
#include "tools/trace/TracePace.h"
#include "tools/trace/TraceScore.h"

#include "tests/support/Png.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

namespace {

using trace::Image;

// The stream is a temporary, closed at the end of the statement, so the file is complete when the
// function returns.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A small picture of our own: sky, a sun, a hill with a dark tree.
test::Picture Scene(int w, int h) {
    // Layers are painted in order and the later one wins: sky, sun, hill, tree. Sizes and places
    // are mostly fractions of w and h, so the same scene serves at any size a test asks for.
    test::Picture p;
    p.width = w, p.height = h;
    p.pixels.resize(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Blue grows by 0 to 59 down the picture. From 0xD0 it would carry into green at 48,
            // which is reached at 0.8 of the height; the hill covers those rows in the sizes used
            // here.
            std::uint32_t c = 0x6090D0 + std::uint32_t(y * 60 / h);
            if (std::hypot(x - w * 0.75, y - h * 0.25) < h * 0.12) c = 0xFFD860;
            if (y > h * 0.6 + 10 * std::sin(x * 0.05)) c = 0x4C8A30;
            // A triangle with its tip at 0.45 of the height, widening by 0.4 pixels to either side
            // per row and cut off at 0.85.
            if (std::abs(x - w * 0.3) < (y - h * 0.45) * 0.4 && y < h * 0.85) c = 0x1E3C18;
            p.pixels[std::size_t(y) * w + x] = c;
        }
    return p;
}

// Builds an uncompressed 24-bit BMP of one colour. dropBytes cuts the end off after the headers
// are written, so they still promise the full size.
std::string Bmp24(int w, int h, std::uint32_t colour, int dropBytes = 0) {
    std::string s = "BM";
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    const std::uint32_t stride = (std::uint32_t(w) * 3 + 3) / 4 * 4;
    // Appends the low n bytes of v, lowest first, as BMP fields are stored.
    auto put = [&s](std::uint32_t v, int n) {
        // Bytes past the fourth are zero: a shift of 32 or more is undefined.
        for (int i = 0; i < n; ++i)
            s.push_back(char(i < 4 ? (v >> (8 * i)) & 0xFF : 0));
    };
    // Pixels begin at byte 54: 14 bytes of file header and 40 of info header.
    put(54 + stride * std::uint32_t(h), 4), put(0, 4), put(54, 4);
    put(40, 4), put(std::uint32_t(w), 4), put(std::uint32_t(h), 4), put(1, 2), put(24, 2);
    put(0, 4), put(stride * std::uint32_t(h), 4), put(0, 16);
    for (int y = 0; y < h; ++y) {
        // Lowest byte first turns 0xRRGGBB into the blue, green, red order of BMP pixels.
        for (int x = 0; x < w; ++x)
            put(colour, 3);
        s.append(stride - std::uint32_t(w) * 3, '\0');
    }
    s.resize(s.size() - std::size_t(dropBytes));
    return s;
}

// A grey PNG of w x h, written row by row.
void WriteGreyPng(const std::string& path, int w, int h, int grey) {
    // One row buffer serves for the whole picture, so a test can make a file of 20000 x 20000
    // pixels without holding its 400 MB. That matters to the test that measures this process's
    // peak memory.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    // The fastest compression level; the size of the file is of no interest here.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(w), static_cast<png_byte>(grey));
    for (int y = 0; y < h; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

void WriteJpeg(const std::string& path, const test::Picture& p) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    // libjpeg reports problems through this handler, also those of jpeg_create_compress, so it has
    // to be in place first.
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(p.width), c.image_height = JDIMENSION(p.height);
    c.input_components = 3, c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space and would overwrite a quality set earlier, so
    // this call stands between the two.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(std::size_t(p.width) * 3);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t v = p.pixels[std::size_t(y) * p.width + x];
            row[std::size_t(x) * 3] = JSAMPLE(v >> 16),
                                 row[std::size_t(x) * 3 + 1] = JSAMPLE(v >> 8);
            row[std::size_t(x) * 3 + 2] = JSAMPLE(v);
        }
        // jpeg_write_scanlines takes an array of row pointers; this is an array of one.
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Writes out what is still buffered, so it must come before the destroy and before the file is
    // closed.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

// Packs a pixel as 0xRRGGBB, to compare it with the colour literals of Scene.
int Rgb(const Image& im, int x, int y) {
    const std::uint8_t* p = im.At(x, y);
    return (p[0] << 16) | (p[1] << 8) | p[2];
}

TEST(TraceImageTest, ReadsPngJpegAndBmpAlike) {
    test::TempDir tmp;
    const test::Picture scene = Scene(160, 120);
    ASSERT_TRUE(test::WritePng(tmp.File("a.png"), scene));
    WriteJpeg(tmp.File("a.jpg"), scene);
    WriteBytes(tmp.File("a.bmp"), Bmp24(160, 120, 0x4C8A30));
    Image png, jpg, bmp;
    ASSERT_EQ(trace::LoadImage(tmp.File("a.png"), &png), "");
    ASSERT_EQ(trace::LoadImage(tmp.File("a.jpg"), &jpg), "");
    ASSERT_EQ(trace::LoadImage(tmp.File("a.bmp"), &bmp), "");
    EXPECT_EQ(png.width, 160);
    EXPECT_EQ(png.height, 120);
    // The centre of the sun: 160 * 0.75 = 120 and 120 * 0.25 = 30. PNG is lossless, so the colour
    // must match exactly.
    EXPECT_EQ(Rgb(png, 120, 30), 0xFFD860);
    EXPECT_EQ(jpg.width, 160);
    // JPEG is lossy, so the values are only near. Blue gets the wider margin, as it depends most
    // on the chroma that libjpeg stores at reduced resolution by default.
    EXPECT_NEAR(jpg.At(120, 30)[0], 0xFF, 8);
    EXPECT_NEAR(jpg.At(120, 30)[2], 0x60, 12);
    EXPECT_EQ(bmp.width, 160);
    // The three channels of this colour differ, so a swapped red and blue would show. The far
    // corner also proves that the rows were stepped through correctly.
    EXPECT_EQ(Rgb(bmp, 0, 0), 0x4C8A30);
    EXPECT_EQ(Rgb(bmp, 159, 119), 0x4C8A30);
}

TEST(TraceImageTest, LargePicturesAreScaledDownWhileRead) {
    test::TempDir tmp;
    ASSERT_TRUE(test::WritePng(tmp.File("wide.png"), Scene(3000, 1000)));
    Image im;
    // The last argument limits the longer side: 3000 becomes 600, a fifth, and 1000 follows to
    // 200.
    ASSERT_EQ(trace::LoadImage(tmp.File("wide.png"), &im, 600), "");
    EXPECT_EQ(im.width, 600);
    EXPECT_EQ(im.height, 200);
}

TEST(TraceImageTest, AHugePictureNeedsLittleMemory) {
    test::TempDir tmp;
    WriteGreyPng(tmp.File("huge.png"), 20000, 20000, 200);
    Image im;
    ASSERT_EQ(trace::LoadImage(tmp.File("huge.png"), &im), "");
    // Without a limit given, the longer side is held to 1200.
    EXPECT_EQ(im.width, 1200);
    EXPECT_EQ(im.height, 1200);
    EXPECT_EQ(Rgb(im, 600, 600), 0xC8C8C8);
    // The whole picture in RGB would take 1.2 GB.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux counts ru_maxrss in kilobytes, so the limit is 400 MB. It is the peak of the whole
    // process so far, including tests that ran earlier in it.
    EXPECT_LT(usage.ru_maxrss, 400l * 1024);
}

TEST(TraceImageTest, WhatIsNoPictureGetsAClearMessage) {
    test::TempDir tmp;
    std::string png;
    {
        ASSERT_TRUE(test::WritePng(tmp.File("ok.png"), Scene(64, 48)));
        std::ifstream f(tmp.File("ok.png"), std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        png = s.str();
    }
    WriteJpeg(tmp.File("ok.jpg"), Scene(64, 48));
    const std::string jpeg = test::ReadFile(tmp.File("ok.jpg"));
    std::string noPixels = png;
    // A PNG has 8 bytes of signature, then the length and type of the IHDR chunk at 4 bytes each,
    // so the width is bytes 16 to 19, highest byte first. The chunk's checksum is left as it was,
    // yet the message must be about the size.
    for (int i = 16; i < 20; ++i)
        noPixels[std::size_t(i)] = 0; // IHDR width 0
    std::string huge = png;
    huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x00, huge[19] = 0x00; // width 65536
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // The cuts fall in different places: 20 bytes of PNG end inside the header chunk, half a PNG
    // ends in its data, and the BMP of 40 x 30 loses 100 bytes, less than one of its 120-byte
    // rows.
    const Case cases[] = {
        {"empty", "", "is empty"},
        {"text", "hello, this is no picture", "is not a PNG, JPEG or BMP picture"},
        {"no-pixels.png", noPixels, "the picture has no pixels"},
        {"huge.png", huge, "larger than rdr trace takes"},
        {"cut.png", png.substr(0, png.size() / 2), "damaged PNG data"},
        {"header.png", png.substr(0, 20), "a PNG file without its header"},
        {"no-pixels.bmp", Bmp24(0, 10, 0), "the picture has no pixels"},
        {"cut.bmp", Bmp24(40, 30, 0xFF0000, 100), "cut off in its pixel rows"},
        {"cut.jpg", std::string("\xFF\xD8\xFF\xE0", 4), "damaged JPEG data"},
        // The decoder itself would make up grey rows for what is missing and only warn.
        {"rows-cut.jpg", jpeg.substr(0, jpeg.size() * 2 / 3), "damaged JPEG data (Premature end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(tmp.File(c.name), c.bytes);
        Image im;
        const std::string problem = trace::LoadImage(tmp.File(c.name), &im);
        EXPECT_NE(problem.find(c.message), std::string::npos) << problem;
        // A failed load must leave nothing half read in the image.
        EXPECT_TRUE(im.Empty());
    }
    Image im;
    // A missing file is told apart from an empty one.
    EXPECT_EQ(trace::LoadImage(tmp.File("missing.png"), &im), "no such file");
}

TEST(TraceImageTest, ResizeAveragesAreas) {
    // The two left columns are black and the two right ones 200, in both rows.
    Image im(4, 2);
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c)
            im.At(x, 0)[c] = im.At(x, 1)[c] = x < 2 ? 0 : 200;
    const Image half = trace::Resize(im, 2, 1);
    EXPECT_EQ(Rgb(half, 0, 0), 0);
    EXPECT_EQ(Rgb(half, 1, 0), 0xC8C8C8);
    const Image one = trace::Resize(im, 1, 1);
    EXPECT_EQ(one.At(0, 0)[0], 100);
    const Image third = trace::Resize(im, 3, 1);
    // Each of three pixels spans 4/3 columns. The middle one runs from 1.33 to 2.67 and takes 2/3
    // of a black and 2/3 of a light column, which gives 100; picking the nearest pixel would give
    // 0 or 200.
    EXPECT_EQ(third.At(1, 0)[0], 100);
}

TEST(TraceHatchTest, HatchingStaysInsideAndCoversTheArea) {
    trace::Mask m(100, 80);
    // A filled rectangle, x from 10 to 89 and y from 20 to 59, with free space around it for stray
    // lines to show in.
    for (int y = 20; y < 60; ++y)
        for (int x = 10; x < 90; ++x)
            m.Set(x, y);
    const std::vector<trace::Polyline> lines = trace::Hatch(m, 45, 6, 2);
    ASSERT_FALSE(lines.empty());
    // A convex area is one zig-zag stroke.
    EXPECT_EQ(lines.size(), 1u);
    for (const trace::Polyline& l : lines)
        for (const trace::Pt& p : l) {
            // The lines keep a pixel's distance from the edge of the area, not merely inside it.
            EXPECT_GE(p.x, 10 + 1);
            EXPECT_LE(p.x, 90 - 1);
            EXPECT_GE(p.y, 20 + 1);
            EXPECT_LE(p.y, 60 - 1);
        }
    // Every pixel lies within half a spacing and the pen's reach of some line.
    int far = 0;
    // Points one pixel apart stand in for the line, so that the distance to the nearest point is
    // close to the distance to the line itself.
    const trace::Polyline dense = trace::Resample(lines[0], 1, 2);
    // Every third pixel is tried, from 4 pixels inside the area, since the lines do not reach its
    // very edge.
    for (int y = 24; y < 56; y += 3)
        for (int x = 14; x < 86; x += 3) {
            double best = 1e9;
            for (const trace::Pt& p : dense)
                best = std::min(best, std::hypot(p.x - x, p.y - y));
            far += best > 4.5;
        }
    EXPECT_EQ(far, 0);
}

TEST(TraceHatchTest, ResampleKeepsCornersAndGivesEnoughPoints) {
    const trace::Polyline corner{{0, 0}, {10, 0}, {10, 10}};
    // Steps of 3 along the path would fall at 9 and 12 and cut the corner at 10, so the corner has
    // to be kept as a point of its own.
    const trace::Polyline r = trace::Resample(corner, 3, 2);
    EXPECT_EQ(r.front().x, 0);
    EXPECT_EQ(r.back().y, 10);
    EXPECT_NE(
        std::find_if(r.begin(), r.end(), [](const trace::Pt& p) { return p.x == 10 && p.y == 0; }),
        r.end());
    // The path is 20 long and the step 100, so here the minimum count decides the number of
    // points.
    EXPECT_GE(trace::Resample(corner, 100, 31).size(), 31u);
    const trace::Polyline dot{{5, 5}, {5, 5}};
    // A path of no length still has to give the full count, without dividing by its length.
    EXPECT_EQ(trace::Resample(dot, 3, 31).size(), 31u);
}

TEST(TraceHatchTest, TravelOrderStartsNearAndReverses) {
    const std::vector<trace::Polyline> lines = {
        {{100, 0}, {200, 0}}, {{10, 0}, {0, 0}}, {{110, 50}, {20, 50}}};
    const std::vector<trace::Visit> order = trace::TravelOrder(lines, {0, 0});
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].index, 1u);
    EXPECT_TRUE(order[0].reversed);
    EXPECT_EQ(order[1].index, 2u);
    EXPECT_TRUE(order[1].reversed);
    EXPECT_EQ(order[2].index, 0u);
}

TEST(TracePaceTest, TheModelTakesTheTimeOfTheSaversReplay) {
    // Strokes of every brush, short and long (more than 30 points), both formats, a drawing
    // that ends far from where it began; with the hand shown and hidden, at two speeds.
    for (const bool pressure : {false, true}) {
        trace::Drawing d(pressure, 600, 450);
        d.SetColor(0, {40, 40, 40});
        for (int brush = 1; brush <= 4; ++brush) {
            d.SetBrush(brush);
            d.SetPenSize(brush % 2 ? 1 : 4);
            for (int i = 0; i < 5; ++i) {
                std::vector<trace::PenPoint> points;
                const int n = i % 2 ? 40 : 3;
                // The zigzag in y gives segments of differing length. The furthest point is x = 30
                // + 3 * 70 + 39 * 7 = 513 and y = 40 + 320 + 18 = 378, inside the 600 x 450
                // drawing.
                for (int k = 0; k < n; ++k)
                    points.push_back({30 + i * 70 + k * 7, 40 + brush * 80 + (k % 3) * 9, k % 16});
                d.Stroke(points);
            }
        }
        const std::string bytes = d.Bytes();
        // Hand shown, stroke speed, hand speed. The third set makes the two speeds differ, so a
        // model that mixed them up would fail.
        for (const auto& [hand, speed, handSpeed] :
             {std::tuple{true, 50, 50}, std::tuple{false, 50, 50}, std::tuple{true, 80, 20}}) {
            SCOPED_TRACE(testing::Message() << pressure << hand << speed);
            rdr::ReplayOptions options;
            options.showHand = hand;
            options.speed = speed;
            options.handSpeed = handSpeed;
            const rdr::ReplayResult real = rdr::Replay(bytes, options);
            ASSERT_TRUE(real.ok) << real.error;
            trace::PaceSettings pace;
            pace.showHand = hand, pace.speed = speed, pace.handSpeed = handSpeed;
            // No tolerance beyond rounding: the model has to agree with the replay to the
            // millisecond. A change to the timing on one side needs the same change on the other.
            EXPECT_DOUBLE_EQ(trace::PaceSeconds(d, pace), double(real.elapsedMs) / 1000.0);
        }
    }
}

// Keeps the source picture beside the result, so that a test can compare the two.
struct Traced {
    Image picture;
    std::string bytes;
};

// Hands the scene to Trace as an Image in memory, so these tests do not depend on the file
// readers.
Traced TraceScene(const trace::TraceOptions& o) {
    Traced t;
    t.picture.width = 200, t.picture.height = 150;
    const test::Picture scene = Scene(200, 150);
    t.picture = Image(200, 150);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            const std::uint32_t v = scene.pixels[std::size_t(y) * 200 + x];
            std::uint8_t* p = t.picture.At(x, y);
            p[0] = std::uint8_t(v >> 16), p[1] = std::uint8_t(v >> 8), p[2] = std::uint8_t(v);
        }
    t.bytes = trace::Trace(t.picture, o).Bytes();
    return t;
}

// One case per style and format, so that the slow sanitizer build runs them side by side.
class TraceStyleTest : public testing::TestWithParam<std::tuple<trace::Style, bool>> {};

TEST_P(TraceStyleTest, EveryStyleGivesAFileThePlayerReadsWithoutWarnings) {
    const auto [style, pressure] = GetParam();
    trace::TraceOptions o;
    o.style = style;
    o.pressure = pressure;
    o.seconds = 30;
    o.texture = style == trace::Style::Colour;
    const Traced t = TraceScene(o);
    const rdr::Summary s = rdr::Analyse(rdr::Parse(t.bytes));
    EXPECT_TRUE(s.Whole());
    EXPECT_EQ(s.pressure, pressure);
    EXPECT_EQ(s.width, 600);
    EXPECT_EQ(s.height, 450);
    for (const rdr::Warning& w : s.warnings)
        ADD_FAILURE() << w.message;
    EXPECT_GT(s.strokes, 5u);
}

INSTANTIATE_TEST_SUITE_P(Styles, TraceStyleTest,
                         testing::Combine(testing::Values(trace::Style::Colour,
                                                          trace::Style::Pencil, trace::Style::Soft,
                                                          trace::Style::Line),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<TraceStyleTest::ParamType>& param) {
                             return std::string(trace::StyleName(std::get<0>(param.param))) +
                                    (std::get<1>(param.param) ? "Pressure" : "Plain");
                         });

TEST(TraceTest, TheSamePictureGivesTheSameBytes) {
    trace::TraceOptions o;
    o.seconds = 40;
    // Two separate runs are compared, so an unseeded random number or an order that depends on
    // addresses would show up as different bytes.
    EXPECT_EQ(TraceScene(o).bytes, TraceScene(o).bytes);
    o.style = trace::Style::Soft;
    o.pressure = false;
    EXPECT_EQ(TraceScene(o).bytes, TraceScene(o).bytes);
}

TEST(TraceTest, ADrawingKeepsToItsTimeAndLooksLikeItsPicture) {
    for (const double seconds : {30.0, 90.0}) {
        SCOPED_TRACE(seconds);
        trace::TraceOptions o;
        o.seconds = seconds;
        o.width = 400, o.height = 300;
        const Traced t = TraceScene(o);
        const rdr::ReplayResult r = rdr::Replay(t.bytes, rdr::ReplayOptions{});
        ASSERT_TRUE(r.ok) << r.error;
        // At 30 seconds the replay may take from 15 to 31.5: running over is held tighter than
        // finishing early.
        EXPECT_LE(double(r.elapsedMs) / 1000.0, seconds * 1.05);
        EXPECT_GE(double(r.elapsedMs) / 1000.0, seconds * 0.5);
        Image paper;
        ASSERT_EQ(trace::RenderPaper(t.bytes, rdr::Mode{}, &paper), "");
        // The replayed paper can be slightly smaller than the drawing, so the picture is scaled to
        // the drawing's size and then cropped to the paper's. Scaling straight to the paper would
        // shift details against the strokes and lower the score.
        const Image source = trace::Resize(t.picture, 400, 300);
        Image cut(paper.width, paper.height);
        for (int y = 0; y < paper.height; ++y)
            for (int x = 0; x < paper.width; ++x)
                std::copy_n(source.At(x, y), 3, cut.At(x, y));
        const double score = trace::Ssim(trace::LumaImage(cut), trace::LumaImage(paper));
        // Identical pictures score 1. More time allows more strokes, so the long drawing has to
        // come twice as close as the short one.
        EXPECT_GT(score, seconds > 60 ? 0.7 : 0.35);
    }
}

TEST(TraceTest, TheSizeFollowsThePictureOrTheOptions) {
    struct Case {
        int w, h, optW, optH, wantW, wantH;
    };
    // A 0 means the size was not given. 300 x 600 fits into 600 x 450 at a scale of 0.75 and gives
    // 225 x 450, while 64 x 48 is scaled up. One given side sets the other by the picture's shape,
    // two are taken as they are, and 1024 is the limit for a side.
    for (const Case c : {Case{800, 600, 0, 0, 600, 450}, Case{1000, 500, 0, 0, 600, 300},
                         Case{300, 600, 0, 0, 225, 450}, Case{64, 48, 0, 0, 600, 450},
                         Case{800, 600, 320, 0, 320, 240}, Case{800, 600, 500, 400, 500, 400},
                         Case{800, 600, 2000, 2000, 1024, 1024}}) {
        trace::TraceOptions o;
        o.width = c.optW, o.height = c.optH;
        int w = 0, h = 0;
        trace::TraceSize(c.w, c.h, o, &w, &h);
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
    }
}

TEST(TraceCommandTest, ExitStatusAndMessages) {
    test::TempDir tmp;
    ASSERT_TRUE(test::WritePng(tmp.File("scene.png"), Scene(120, 90)));
    WriteBytes(tmp.File("junk.png"), "junk");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const std::string out = tmp.File("out.rdr");
    const Case cases[] = {
        {{"trace", tmp.File("scene.png"), "-o", out, "--duration", "20"}, 0, ""},
        {{"trace", tmp.File("junk.png"), "-o", out}, 1, "is not a PNG, JPEG or BMP picture"},
        {{"trace", tmp.File("none.png"), "-o", out}, 1, "no such file"},
        {{"trace", tmp.File("scene.png")}, 2, "needs -o"},
        {{"trace", "-o", out}, 2, "needs an IMAGE"},
        {{"trace", tmp.File("scene.png"), "-o", out, "--style", "oil"}, 2, "--style wants"},
        {{"trace", tmp.File("scene.png"), "-o", out, "--detail", "9"}, 2, "--detail wants"},
        {{"trace", tmp.File("scene.png"), "-o", out, "--size", "10x10"}, 2, "--size wants"},
        {{"trace", tmp.File("scene.png"), "-o", out, "--duration", "1"}, 2, "--duration wants"},
        {{"trace", tmp.File("scene.png"), "-o", out, "--compare", "x.png"}, 2, "goes with"},
        {{"trace", tmp.File("scene.png"), "-o", tmp.File("no/such/dir/out.rdr")}, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::ostringstream o, e;
        EXPECT_EQ(rdr::RunRdr(c.args, o, e), c.status) << e.str();
        EXPECT_NE(e.str().find(c.message), std::string::npos) << e.str();
    }
    std::ostringstream o, e;
    EXPECT_EQ(rdr::RunRdr({"trace", "--help"}, o, e), 0);
    EXPECT_NE(o.str().find("usage: rdr trace"), std::string::npos);
}

TEST(TraceCommandTest, ScoreReplaysAndComparesSideBySide) {
    test::TempDir tmp;
    ASSERT_TRUE(test::WritePng(tmp.File("scene.png"), Scene(120, 90)));
    std::ostringstream o, e;
    ASSERT_EQ(
        rdr::RunRdr({"trace", tmp.File("scene.png"), "-o", tmp.File("s.rdr"), "--size", "320x240",
                     "--duration", "20", "--score", "--compare", tmp.File("c.png")},
                    o, e),
        0)
        << e.str();
    // The leading "0." asks for a score from 0 up to, but not including, 1.
    EXPECT_NE(o.str().find("similarity 0."), std::string::npos) << o.str();
    EXPECT_NE(o.str().find("replay "), std::string::npos);
    test::Picture compare;
    ASSERT_TRUE(test::ReadPng(tmp.File("c.png"), &compare));
    // Two pictures side by side with a gap of 10. Each is 319 x 239, one pixel less either way
    // than the 320 x 240 asked for.
    EXPECT_EQ(compare.width, 319 + 10 + 319);
    EXPECT_EQ(compare.height, 239);
}

} // namespace
