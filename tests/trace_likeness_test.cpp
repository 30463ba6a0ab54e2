// How the tracer sees its own drawing: the paper worked out from the commands is the paper the
// saver leaves, and the score's parts say where the likeness is lost.
#include "tools/trace/Trace.h"
#include "tools/trace/TraceScore.h"
#include "tools/trace/TraceSim.h"

#include "tests/support/TracePictures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using trace::Image;

using test::Busy;
using test::Put;

TEST(TraceLikenessTest, TheWorkedOutPaperIsTheSaversPaper) {
    struct Case {
        trace::Style style;
        bool pressure, texture;
        int w, h; // odd sides place the paper differently
    };
    for (const Case c : {Case{trace::Style::Colour, true, false, 240, 180},
                         Case{trace::Style::Colour, false, true, 241, 181},
                         Case{trace::Style::Pencil, true, false, 240, 181},
                         Case{trace::Style::Soft, false, false, 241, 180},
                         Case{trace::Style::Line, true, false, 240, 180}}) {
        SCOPED_TRACE(testing::Message() << trace::StyleName(c.style) << c.pressure << c.texture
                                        << " " << c.w << "x" << c.h);
        trace::TraceOptions o;
        o.style = c.style;
        o.pressure = c.pressure;
        o.texture = c.texture;
        o.seconds = 20;
        o.width = c.w, o.height = c.h;
        const trace::Drawing d = trace::Trace(Busy(c.w, c.h), o);
        Image saver;
        ASSERT_EQ(trace::RenderPaper(d.Bytes(), rdr::Mode{640, 480, 32}, &saver), "");
        trace::SimPaper sim(d);
        sim.Update(d);
        long long differ = 0;
        for (int y = 0; y < saver.height; ++y)
            for (int x = 0; x < saver.width; ++x)
                if (!std::equal(saver.At(x, y), saver.At(x, y) + 3, sim.Paper().At(x, y))) ++differ;
        EXPECT_EQ(differ, 0);
    }
}

TEST(TraceLikenessTest, TheTracersOwnLikenessIsTheScoresQuarterFigure) {
    // The tracer keeps the plan its own measure finds best: that measure must be the one
    // rdr trace --score reports, or it would choose by another picture than the viewer sees.
    for (const trace::Style style : {trace::Style::Colour, trace::Style::Pencil}) {
        SCOPED_TRACE(trace::StyleName(style));
        trace::TraceOptions o;
        o.style = style;
        o.seconds = 20;
        o.width = 241, o.height = 180;
        const Image picture = Busy(300, 224);
        const trace::Drawing d = trace::Trace(picture, o);
        trace::Likeness like;
        ASSERT_EQ(trace::MeasureLikeness(picture, d.Bytes(), &like), "");
        EXPECT_NEAR(trace::QuarterLikeness(picture, d), like.quarter, 1e-9);
    }
}

TEST(TraceLikenessTest, TheScoreSplitsIntoItsParts) {
    // The same picture scores 1 in every part; a flat one against a busy one keeps its
    // luminance but loses contrast; the picture turned to its negative loses its structure.
    trace::Grey a(40, 40), flat(40, 40, 0), negative(40, 40);
    double mean = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            a.At(x, y) = 128 + 60 * std::sin(x * 0.7) * std::cos(y * 0.5);
            negative.At(x, y) = 256 - a.At(x, y);
            mean += a.At(x, y) / 1600;
        }
    for (double& v : flat.v)
        v = mean;
    const trace::SsimTerms same = trace::SsimParts(a, a);
    EXPECT_NEAR(same.ssim, 1, 1e-9);
    EXPECT_NEAR(same.luminance * same.contrast * same.structure, 1, 1e-9);
    const trace::SsimTerms dull = trace::SsimParts(a, flat);
    EXPECT_GT(dull.luminance, 0.95);
    EXPECT_LT(dull.contrast, 0.2);
    const trace::SsimTerms neg = trace::SsimParts(a, negative);
    EXPECT_GT(neg.contrast, 0.95);
    EXPECT_LT(neg.structure, -0.9);
    trace::Grey map;
    EXPECT_DOUBLE_EQ(trace::SsimParts(a, negative, &map).ssim, neg.ssim);
    EXPECT_LT(map.At(20, 20), 0);
    EXPECT_DOUBLE_EQ(map.At(0, 0), 1); // the border is not scored
}

} // namespace
