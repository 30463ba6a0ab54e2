// The tracer as an artist draws: the same bytes every time, strokes that stay on the picture,
// never turn back on themselves and never darken a light shape, the asked time met, palettes
// that keep greys for the hand, and many pictures traced at once into a folder.
#include "tools/Cli.h"
#include "tools/Replay.h"
#include "tools/trace/Trace.h"
#include "tools/trace/TraceBatch.h"
#include "tools/trace/TracePaint.h"
#include "tools/trace/TracePalette.h"
#include "tools/trace/TraceScore.h"

#include "tests/support/Png.h"
#include "tests/support/TempDir.h"
#include "tests/support/TracePictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using trace::Image;

constexpr trace::Style kStyles[] = {trace::Style::Colour, trace::Style::Soft, trace::Style::Pencil,
                                    trace::Style::Line};

using test::Busy;
using test::Put;

// A bright disc and a small bright yellow ball on a dark field.
Image Discs(int w, int h) {
    Image im(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (std::hypot(x - w * 0.4, y - h * 0.5) < h * 0.25)
                Put(im, x, y, 250, 248, 236);
            else if (std::hypot(x - w * 0.8, y - h * 0.3) < h * 0.05)
                Put(im, x, y, 250, 216, 30);
            else
                Put(im, x, y, 40, 44, 64);
        }
    return im;
}

// Clip art: a sky over a meadow with a red roof in it. The sheet takes the sky's colour; the
// meadow must come out in its own colour, not as a grid of strokes with the sky showing between
// them (at the default time).
Image Meadow(int w, int h) {
    Image im(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (y < h * 0.55) {
                // Lighter toward the horizon, as a sky is: its lights take their time.
                const double k = std::pow(y / (h * 0.55), 2);
                Put(im, x, y, int(110 + 60 * k), int(160 + 45 * k), int(225 + 15 * k));
            } else if (x > w * 0.6 && x < w * 0.85 && y > h * 0.65 && y < h * 0.85)
                Put(im, x, y, 190, 50, 40);
            else
                Put(im, x, y, 70, 140, 50);
        }
    return im;
}

std::vector<std::vector<trace::PenPoint>> Strokes(const trace::Drawing& d) {
    std::vector<std::vector<trace::PenPoint>> out;
    for (const trace::Drawing::Command& c : d.Commands())
        if (c.opcode == 2) out.push_back(c.points);
    return out;
}

TEST(TraceArtistTest, EveryStyleGivesTheSameBytesTwice) {
    const Image picture = Busy(240, 180);
    for (const trace::Style style : kStyles)
        for (const bool pressure : {true, false}) {
            SCOPED_TRACE(testing::Message() << trace::StyleName(style) << pressure);
            trace::TraceOptions o;
            o.style = style;
            o.pressure = pressure;
            o.seconds = 20;
            o.width = 240, o.height = 180;
            EXPECT_EQ(trace::Trace(picture, o).Bytes(), trace::Trace(picture, o).Bytes());
        }
}

TEST(TraceArtistTest, StrokesStayOnThePicture) {
    // Dark stripes run into every edge: the strokes found there must end inside, not be cut
    // off by the drawing's clamp.
    Image picture(200, 150);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            const int v = (x + y) % 48 < 24 ? 20 : 200;
            Put(picture, x, y, v, v, v);
        }
    const trace::Field field = trace::Field::Of(trace::LumaImage(picture), 3, -45);
    trace::References refs(picture);
    trace::Painter painter(refs, field, field, {255, 255, 255});
    for (const double angle : {0.0, 55.0}) {
        trace::Layer layer;
        layer.spacing = 5, layer.angle = angle, layer.maxLength = 400;
        const std::vector<trace::Stroke> strokes = painter.Paint(layer);
        ASSERT_FALSE(strokes.empty());
        for (const trace::Stroke& s : strokes)
            for (const trace::Pt& p : s.points) {
                EXPECT_GE(p.x, 0);
                EXPECT_GE(p.y, 0);
                EXPECT_LT(p.x, 200);
                EXPECT_LT(p.y, 150);
            }
    }
    for (const trace::Style style : kStyles) {
        trace::TraceOptions o;
        o.style = style;
        o.seconds = 20;
        o.width = 200, o.height = 150;
        const trace::Drawing d = trace::Trace(picture, o);
        for (const auto& stroke : Strokes(d))
            for (const trace::PenPoint& p : stroke) {
                EXPECT_TRUE(p.x >= 0 && p.x < 200 && p.y >= 0 && p.y < 150)
                    << trace::StyleName(style) << " " << p.x << "," << p.y;
            }
    }
}

TEST(TraceArtistTest, NoStrokeTurnsBackOnItself) {
    // Within a few pixels of pen travel a stroke never turns by more than a right angle: no
    // zig-zag, no loop, no hook at its end.
    for (const Image& picture : {Busy(300, 225), Discs(300, 225), Meadow(300, 225)})
        for (const trace::Style style : kStyles) {
            SCOPED_TRACE(trace::StyleName(style));
            trace::TraceOptions o;
            o.style = style;
            o.seconds = 30;
            o.width = 300, o.height = 225;
            const trace::Drawing d = trace::Trace(picture, o);
            int reversals = 0;
            for (const auto& stroke : Strokes(d)) {
                std::vector<trace::PenPoint> p;
                for (const trace::PenPoint& q : stroke)
                    if (p.empty() || p.back().x != q.x || p.back().y != q.y) p.push_back(q);
                for (std::size_t i = 0; i + 1 < p.size(); ++i) {
                    const double ax = p[i + 1].x - p[i].x, ay = p[i + 1].y - p[i].y;
                    double travelled = std::hypot(ax, ay);
                    for (std::size_t j = i + 1; j + 1 < p.size() && travelled <= 6; ++j) {
                        const double bx = p[j + 1].x - p[j].x, by = p[j + 1].y - p[j].y;
                        travelled += std::hypot(bx, by);
                        if (ax * bx + ay * by < 0) ++reversals;
                    }
                }
            }
            EXPECT_EQ(reversals, 0);
        }
}

TEST(TraceArtistTest, LightShapesAreNeverDarkenedAndKeepTheirColour) {
    const Image picture = Discs(600, 450);
    for (const trace::Style style :
         {trace::Style::Colour, trace::Style::Soft, trace::Style::Pencil}) {
        SCOPED_TRACE(trace::StyleName(style));
        trace::TraceOptions o;
        o.style = style;
        o.seconds = 60;
        const std::string bytes = trace::Trace(picture, o).Bytes();
        Image paper;
        ASSERT_EQ(trace::RenderPaper(bytes, rdr::Mode{640, 480, 32}, &paper), "");
        // Inside the disc, more than a broad pen's width in from its edge (along the edge the
        // strokes take the tone of the edge itself).
        int darkened = 0;
        for (int y = 0; y < paper.height; ++y)
            for (int x = 0; x < paper.width; ++x) {
                if (std::hypot(x - 600 * 0.4, y - 450 * 0.5) > 450 * 0.25 - 10) continue;
                const std::uint8_t* q = paper.At(x, y);
                if (trace::Luma({q[0], q[1], q[2]}) < trace::Luma({250, 248, 236}) - 12) ++darkened;
            }
        EXPECT_EQ(darkened, 0);
        // The small ball: as light as it is, and yellow in colour.
        double s[3] = {0, 0, 0};
        int n = 0;
        for (int y = 0; y < paper.height; ++y)
            for (int x = 0; x < paper.width; ++x) {
                if (std::hypot(x - 600 * 0.8, y - 450 * 0.3) > 450 * 0.05 - 4) continue;
                const std::uint8_t* q = paper.At(x, y);
                s[0] += q[0], s[1] += q[1], s[2] += q[2], ++n;
            }
        ASSERT_GT(n, 0);
        const trace::Rgb mean{int(s[0] / n), int(s[1] / n), int(s[2] / n)};
        EXPECT_GE(trace::Luma(mean), trace::Luma({250, 216, 30}) - 12);
        if (style == trace::Style::Colour) {
            EXPECT_GT(mean.r - mean.b, 60) << mean.r << "," << mean.g << "," << mean.b;
            EXPECT_GT(mean.g - mean.b, 50) << mean.r << "," << mean.g << "," << mean.b;
        }
    }
}

TEST(TraceArtistTest, AnAlmostWhiteGroundIsDrawnOnTheWhiteSheet) {
    // Clip art laid on a ground a shade off white: a sheet toned to that shade would have the
    // white parts laid back on it, as rims whiter than the sheet round every shape.
    Image picture(400, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const double d = std::hypot(x - 200, y - 150);
            if (d < 60)
                Put(picture, x, y, 30, 30, 30);
            else if (d < 90)
                Put(picture, x, y, 255, 255, 255);
            else
                Put(picture, x, y, 244, 244, 244);
        }
    for (const trace::Style style : {trace::Style::Colour, trace::Style::Soft}) {
        SCOPED_TRACE(trace::StyleName(style));
        trace::TraceOptions o;
        o.style = style;
        o.seconds = 30;
        const trace::Drawing d = trace::Trace(picture, o);
        for (const trace::Drawing::Command& c : d.Commands())
            EXPECT_NE(c.opcode, 4) << "the sheet is toned";
    }
}

TEST(TraceArtistTest, AreasFarFromTheSheetAreCoveredInTheirOwnColour) {
    const Image picture = Meadow(600, 450);
    for (const trace::Style style : {trace::Style::Colour, trace::Style::Soft}) {
        SCOPED_TRACE(trace::StyleName(style));
        trace::TraceOptions o;
        o.style = style;
        Image paper;
        ASSERT_EQ(
            trace::RenderPaper(trace::Trace(picture, o).Bytes(), rdr::Mode{640, 480, 32}, &paper),
            "");
        // Inside the area, a pen's width in from its edges: how many pixels are near the
        // area's colour (colour) or tone (soft).
        auto covered = [&](int x0, int y0, int x1, int y1) {
            long long near = 0, all = 0;
            for (int y = y0 + 8; y < y1 - 8; ++y)
                for (int x = x0 + 8; x < x1 - 8; ++x) {
                    const std::uint8_t* p = picture.At(x, y);
                    const std::uint8_t* q = paper.At(x, y);
                    const bool close = style == trace::Style::Soft
                                           ? std::abs(trace::Luma({p[0], p[1], p[2]}) -
                                                      trace::Luma({q[0], q[1], q[2]})) < 30
                                           : std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]),
                                                       std::abs(p[2] - q[2])}) < 50;
                    near += close, ++all;
                }
            return double(near) / double(std::max(all, 1LL));
        };
        EXPECT_GT(covered(0, int(450 * 0.55), int(600 * 0.6) - 1, 450 - 1), 0.85);
    }
}

TEST(TraceArtistTest, ATexturedAreaIsCoveredWithoutGapsOfBareSheet) {
    // Stone of three close tones in blotches a little wider than the pen, on a white ground:
    // the parts of the underpainting alternate along every run, and none of the short pieces
    // may be left as a streak of bare sheet (specks where the rims of runs meet are allowed).
    Image picture(600, 450);
    for (int y = 0; y < 450; ++y)
        for (int x = 0; x < 600; ++x) {
            if (x < 100 || x >= 500 || y < 80 || y >= 370) {
                Put(picture, x, y, 255, 255, 255);
                continue;
            }
            const unsigned cell = unsigned(x / 9) * 7919u + unsigned(y / 9) * 104729u;
            const int k = int((cell * 2654435761u) >> 30) % 3;
            const int v = 120 + 22 * k;
            Put(picture, x, y, v, v - 8, v - 14);
        }
    for (const trace::Style style : {trace::Style::Colour, trace::Style::Soft}) {
        SCOPED_TRACE(trace::StyleName(style));
        trace::TraceOptions o;
        o.style = style;
        Image paper;
        ASSERT_EQ(
            trace::RenderPaper(trace::Trace(picture, o).Bytes(), rdr::Mode{640, 480, 32}, &paper),
            "");
        long long bare = 0, all = 0;
        for (int y = 90; y < 360; ++y)
            for (int x = 110; x < 490; ++x) {
                const std::uint8_t* q = paper.At(x, y);
                bare += trace::Luma({q[0], q[1], q[2]}) > 235, ++all;
            }
        EXPECT_LT(double(bare) / double(all), 0.045) << bare << " of " << all << " pixels bare";
    }
}

TEST(TraceArtistTest, FlatPartsAreDrawnInFewLongStrokes) {
    // Every stroke costs a tick and the pen's lift and fall, the time of some 80 pixels of
    // drawing: a part of one colour is covered by strokes that go on from one run into the next
    // rather than by many short ones.
    const Image picture = Meadow(600, 450);
    for (const trace::Style style : {trace::Style::Colour, trace::Style::Soft}) {
        SCOPED_TRACE(trace::StyleName(style));
        trace::TraceOptions o;
        o.style = style;
        o.seconds = 60;
        const trace::Drawing d = trace::Trace(picture, o);
        double length = 0;
        int strokes = 0;
        for (const auto& stroke : Strokes(d)) {
            ++strokes;
            for (std::size_t i = 1; i < stroke.size(); ++i)
                length += std::hypot(stroke[i].x - stroke[i - 1].x, stroke[i].y - stroke[i - 1].y);
        }
        ASSERT_GT(strokes, 0);
        EXPECT_GT(length / strokes, 300) << strokes << " strokes, " << length << " pixels";
    }
}

TEST(TraceArtistTest, TheAskedTimeIsMetWithinATenth) {
    const Image picture = Busy(400, 300);
    struct Case {
        trace::Style style;
        double seconds;
        bool pressure;
    };
    for (const Case c :
         {Case{trace::Style::Colour, 20, true}, Case{trace::Style::Colour, 90, true},
          Case{trace::Style::Soft, 45, false}, Case{trace::Style::Pencil, 60, true},
          Case{trace::Style::Pencil, 150, false}, Case{trace::Style::Line, 30, true}}) {
        SCOPED_TRACE(testing::Message() << trace::StyleName(c.style) << " " << c.seconds);
        trace::TraceOptions o;
        o.style = c.style;
        o.seconds = c.seconds;
        o.pressure = c.pressure;
        o.width = 400, o.height = 300;
        const rdr::ReplayResult r = rdr::Replay(trace::Trace(picture, o).Bytes(), {});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_NEAR(double(r.elapsedMs) / 1000.0, c.seconds, c.seconds * 0.1);
    }
}

TEST(TraceArtistTest, PalettesKeepNeutralGreysForTheHand) {
    // In 8-bit modes every grey of the hand is matched to the nearest palette entry, which
    // must be a grey too.
    const Image picture = Busy(200, 150);
    for (const trace::Style style : kStyles) {
        trace::TraceOptions o;
        o.style = style;
        o.seconds = 15;
        o.width = 200, o.height = 150;
        const trace::Drawing d = trace::Trace(picture, o);
        for (int g = 0; g < 256; ++g) {
            int best = 0, bestD = 1 << 30;
            for (std::size_t i = 0; i < d.Palette().size(); ++i) {
                const trace::Rgb c = d.Palette()[i];
                const int dist =
                    (c.r - g) * (c.r - g) + (c.g - g) * (c.g - g) + (c.b - g) * (c.b - g);
                if (dist < bestD) bestD = dist, best = int(i);
            }
            const trace::Rgb c = d.Palette()[std::size_t(best)];
            EXPECT_LE(std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}), 8)
                << trace::StyleName(style) << " grey " << g;
        }
    }
}

TEST(TraceBatchTest, AnUnreadablePictureSpoilsNoneOfTheOthers) {
    test::TempDir tmp;
    std::filesystem::create_directories(tmp.File("other"));
    const Image busy = Busy(120, 90);
    test::Picture p;
    p.width = busy.width, p.height = busy.height;
    for (int y = 0; y < busy.height; ++y)
        for (int x = 0; x < busy.width; ++x) {
            const std::uint8_t* q = busy.At(x, y);
            p.pixels.push_back((std::uint32_t(q[0]) << 16) | (std::uint32_t(q[1]) << 8) | q[2]);
        }
    ASSERT_TRUE(test::WritePng(tmp.File("field.png"), p));
    ASSERT_TRUE(test::WritePng(tmp.File("other/Field.png"), p));
    std::ofstream(tmp.File("broken.jpg"), std::ios::binary) << "\xFF\xD8 not really";
    const std::vector<std::string> pictures = {tmp.File("field.png"), tmp.File("broken.jpg"),
                                               tmp.File("other/Field.png")};
    EXPECT_EQ(trace::BatchNames(pictures),
              (std::vector<std::string>{"field.rdr", "broken.rdr", "Field-2.rdr"}));

    trace::TraceOptions o;
    o.seconds = 12;
    o.width = 160, o.height = 120;
    int calls = 0, lastDone = 0;
    const std::vector<trace::BatchItem> items = trace::TraceBatch(
        pictures, tmp.File("out"), o, 3, [&](const trace::BatchItem&, int done, int total) {
            ++calls;
            EXPECT_EQ(done, lastDone + 1);
            EXPECT_EQ(total, 3);
            lastDone = done;
        });
    EXPECT_EQ(calls, 3);
    ASSERT_EQ(items.size(), 3u);
    std::error_code ec;
    std::filesystem::create_directories(tmp.File("out"), ec);
    // The folder did not exist: the batch tells so for every picture, and writes nothing.
    for (const trace::BatchItem& item : items)
        EXPECT_FALSE(item.error.empty());

    const std::vector<trace::BatchItem> again = trace::TraceBatch(pictures, tmp.File("out"), o);
    EXPECT_EQ(again[0].error, "");
    EXPECT_NE(again[1].error.find("broken.jpg"), std::string::npos) << again[1].error;
    EXPECT_EQ(again[2].error, "");
    EXPECT_TRUE(std::filesystem::exists(tmp.File("out/field.rdr")));
    EXPECT_FALSE(std::filesystem::exists(tmp.File("out/broken.rdr")));
    EXPECT_TRUE(std::filesystem::exists(tmp.File("out/Field-2.rdr")));
    // Each drawing is what tracing its picture alone gives.
    std::ifstream in(tmp.File("out/field.rdr"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, trace::Trace(busy, o).Bytes());

    // The command line: the same job into a folder it makes, the failure told, status 1.
    std::ostringstream out, err;
    EXPECT_EQ(rdr::RunRdr({"trace", pictures[0], pictures[1], pictures[2], "-o", tmp.File("cli"),
                           "--duration", "12"},
                          out, err),
              rdr::kExitBadInput);
    EXPECT_NE(err.str().find("broken.jpg: "), std::string::npos) << err.str();
    EXPECT_NE(out.str().find("field.rdr"), std::string::npos) << out.str();
    EXPECT_TRUE(std::filesystem::exists(tmp.File("cli/Field-2.rdr")));
    std::ostringstream o2, e2;
    EXPECT_EQ(
        rdr::RunRdr({"trace", pictures[0], pictures[2], "-o", tmp.File("cli"), "--score"}, o2, e2),
        rdr::kExitBadArguments);
}

} // namespace

TEST(TraceMinutesTest, ATimeIsRoundedBeforeItIsSplitIntoMinutes) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0.0 s"},
        {12.34, "12.3 s"},
        {59.96, "1 min 0.0 s"},
        {60, "1 min 0.0 s"},
        {119.96, "2 min 0.0 s"},
        {150.44, "2 min 30.4 s"},
        {3599.99, "60 min 0.0 s"},
        {-1, "0.0 s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trace::Minutes(c.seconds), c.text) << c.seconds;
}
