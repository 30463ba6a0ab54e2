// rdr text: Hershey fonts read from their .jhf records (and refused when damaged), lines laid
// out with joined script strokes, and handwriting that stays inside the picture with a pressure
// that changes along every stroke.
#include "tools/Cli.h"
#include "tools/Png.h"
#include "tools/RdrFormat.h"
#include "tools/text/Text.h"
#include "tools/text/TextFont.h"

#include "platform/system/Resources.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Space, then 'A' drawn as two strokes and 'B' as one that starts where A's second ends.
// Record 2 wraps onto a second line, as long records do.
const char* const kFont = "12345  1JZ\n"
                          "12346  9MWRFNR RRFVR RSRTR\n"
                          "12347  4MWJRX\n"
                          "RVF\n";

// The three records of kFont cover an edge pair alone, a glyph with pen lifts and a record broken
// by a newline. The number in a record counts pairs of characters with the edge pair included, so
// "1JZ" is a glyph with edges and no strokes.
TEST(TextFontTest, ReadsRecordsAcrossLines) {
    trace::Font f;
    ASSERT_EQ(trace::ParseFont(kFont, &f), "");
    ASSERT_EQ(f.glyphs.size(), 3u);
    // A coordinate is its character's distance from 'R': 'J' is 74 and 'R' is 82, so left is -8,
    // and 'Z' gives +8.
    EXPECT_EQ(f.glyphs[0].left, 'J' - 'R');
    EXPECT_EQ(f.glyphs[0].right, 'Z' - 'R');
    EXPECT_TRUE(f.glyphs[0].strokes.empty());
    // Nine pairs: MW for the edges, then six points parted by two " R" pairs. Those lift the pen
    // and are no points themselves, which leaves three strokes of two points.
    ASSERT_EQ(f.glyphs[1].strokes.size(), 3u);
    EXPECT_EQ(f.glyphs[1].strokes[0].size(), 2u);
    EXPECT_EQ(f.glyphs[1].strokes[0][1].x, 'N' - 'R');
    EXPECT_EQ(f.glyphs[2].strokes.size(), 1u);
    // The newline falls inside the pair XR, so a reader that took pairs line by line would lose
    // the middle point.
    EXPECT_EQ(f.glyphs[2].strokes[0].size(), 3u);
    // Glyphs are found by their distance from the space character: '!' is 33 - 32 = 1. '~' would
    // be glyph 94, past the end of this font, and '\n' lies below the space; both must give null
    // instead of a wild index.
    EXPECT_EQ(f.Find('!'), &f.glyphs[1]);
    EXPECT_EQ(f.Find('~'), nullptr);
    EXPECT_EQ(f.Find('\n'), nullptr);
}

TEST(TextFontTest, DamagedFontsAreRefused) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Each text breaks a different part of a record: none at all, fewer pairs than the count
    // promises, a header that ends early, a count that is no number, a count of zero that leaves
    // no room for the edges, and a control character where a coordinate belongs.
    for (const Case c :
         {Case{"", "holds no glyphs"}, Case{"12345  5JZRF", "cut off in glyph 1"},
          Case{"123", "cut off in the header of glyph 1"},
          Case{"12345 xyJZ\n", "no coordinate count"}, Case{"12345  0\n", "has no edges"},
          Case{"12345  2JZ\x01R\n", "no coordinate"}}) {
        trace::Font f;
        EXPECT_NE(trace::ParseFont(c.text, &f).find(c.message), std::string::npos) << c.text;
    }
    trace::Font f;
    EXPECT_EQ(trace::LoadFont("/no/such/font.jhf", &f), "no such file");
}

TEST(TextFontTest, LayOutJoinsMeetingStrokesAndCentresLines) {
    trace::Font f;
    ASSERT_EQ(trace::ParseFont(kFont, &f), "");
    // A's third stroke ends where B's starts once B is moved to the pen's position.
    const std::vector<trace::Polyline> one = trace::LayOut(f, "!\"");
    // '!' is the A glyph and '"' the B glyph. With left edges put at the pen, A is shifted by 5
    // and its third stroke ends at 2 + 5 = 7; A is 10 wide, so B is shifted by 10 + 5 and starts
    // at -8 + 15 = 7. The two strokes become one, and the shared point is kept once: 2 + 3 - 1 =
    // 4.
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[2].size(), 2u + 2u);
    double x0 = 1e9, x1 = -1e9;
    for (const auto& s : one)
        for (const auto& p : s)
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    // Extremes that cancel out mean a line centred on x = 0. The tolerance allows for ink that is
    // not symmetric between the edges of its glyphs.
    EXPECT_NEAR(x0 + x1, 0, 10);
    const std::vector<trace::Polyline> two = trace::LayOut(f, "!\n!", 40);
    ASSERT_EQ(two.size(), 6u);
    // Strokes come line by line, three for each '!', so stroke 3 is the second line's copy of
    // stroke 0 and differs in height by the line distance passed in.
    EXPECT_DOUBLE_EQ(two[3][0].y - two[0][0].y, 40);
    // 'a' would be glyph 65 of a font that has three; letters without a glyph leave no strokes
    // behind.
    EXPECT_TRUE(trace::LayOut(f, "abc").empty());
}

// The script font belongs to a system package, so the tests that need it skip themselves where it
// is not installed.
bool HaveScriptFont() {
    return std::filesystem::exists(trace::kDefaultFont);
}

// Goes through the written bytes rather than the Drawing's own fields, so the checks see what a
// reader of the file would see.
rdr::Summary Summarise(const trace::Drawing& d) {
    return rdr::Analyse(rdr::Parse(d.Bytes()));
}

TEST(TextTest, HandwritingStaysInsideWithChangingPressure) {
    if (!HaveScriptFont()) GTEST_SKIP() << "hershey-fonts-data is not installed";
    struct Case {
        const char* text;
        int w, h;
    };
    // The second text holds a backslash and an 'n' as two characters, as a shell would pass them,
    // not a newline. The third has to shrink to fit, and the last has descenders and tall signs in
    // a low picture.
    for (const Case c :
         {Case{"Vellium", 600, 450}, Case{"Good night,\\nsleep well", 600, 450},
          Case{"A rather long line of handwriting that must be made small", 320, 100},
          Case{"gjpqy|{}", 200, 60}}) {
        SCOPED_TRACE(c.text);
        trace::TextOptions o;
        o.width = c.w, o.height = c.h;
        trace::Drawing d(true, 1, 1);
        ASSERT_EQ(trace::MakeText(c.text, o, &d), "");
        EXPECT_TRUE(d.Pressure());
        const rdr::Summary s = Summarise(d);
        ASSERT_TRUE(s.Whole());
        for (const rdr::Warning& w : s.warnings)
            ADD_FAILURE() << w.message;
        // The pen's widest mask reaches 3 pixels from a point: that stays inside too.
        ASSERT_TRUE(s.hasBox);
        // Columns run from 0 to w - 1, so keeping 3 pixels free leaves 3 to w - 4: for a width of
        // 200 that is 3 to 196.
        EXPECT_GE(s.left, 3);
        EXPECT_GE(s.top, 3);
        EXPECT_LE(s.right, c.w - 4);
        EXPECT_LE(s.bottom, c.h - 4);
        for (const trace::Drawing::Command& cmd : d.Commands()) {
            if (cmd.opcode != 2) continue;
            std::set<int> pressures;
            // The first point is left out, so the light start alone cannot count as a change of
            // pressure.
            for (std::size_t i = 1; i < cmd.points.size(); ++i)
                pressures.insert(cmd.points[i].pressure);
            // Short strokes may be over before the pressure has moved through several levels, so
            // variety is asked of the long ones alone.
            if (cmd.points.size() > 40) {
                EXPECT_GE(pressures.size(), 3u);
            }
            EXPECT_LE(cmd.points.front().pressure, 4); // a stroke starts lightly
        }
    }
}

TEST(TextTest, ALetterHeightIsKeptWhenItFits) {
    if (!HaveScriptFont()) GTEST_SKIP() << "hershey-fonts-data is not installed";
    trace::TextOptions o;
    o.letterHeight = 21;
    trace::Drawing small(true, 1, 1), large(true, 1, 1);
    ASSERT_EQ(trace::MakeText("H", o, &small), "");
    // With a height of 0 the letter is sized to the picture instead, which is why the same H must
    // come out more than 200 pixels tall.
    o.letterHeight = 0;
    ASSERT_EQ(trace::MakeText("H", o, &large), "");
    const rdr::Summary a = Summarise(small), b = Summarise(large);
    EXPECT_LT(a.bottom - a.top, 40);
    EXPECT_GT(b.bottom - b.top, 200);
}

TEST(TextTest, TheSketchGoesBelowTheTextInItsStyle) {
    if (!HaveScriptFont()) GTEST_SKIP() << "hershey-fonts-data is not installed";
    test::TempDir tmp;
    // A red disc on white: drawn in colour it is laid in red, as line art in graphite.
    rdr::Picture disc{160, 80, std::vector<std::uint32_t>(160 * 80, 0xFFFFFF)};
    // The disc has a radius of 30 around (80, 40), so white paper is left on all sides.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 160; ++x)
            if ((x - 80) * (x - 80) + (y - 40) * (y - 40) < 30 * 30)
                disc.pixels[std::size_t(y) * 160 + x] = 0xD02020;
    std::string error;
    ASSERT_TRUE(rdr::WritePng(tmp.File("disc.png"), disc, &error)) << error;
    for (const trace::Style style : {trace::Style::Colour, trace::Style::Line}) {
        SCOPED_TRACE(trace::StyleName(style));
        trace::TextOptions o;
        o.width = 300, o.height = 240;
        o.sketch = tmp.File("disc.png");
        o.sketchStyle = style;
        o.sketchSeconds = 20;
        trace::Drawing d(true, 1, 1);
        ASSERT_EQ(trace::MakeText("Vellium", o, &d), "");
        const rdr::Summary s = Summarise(d);
        ASSERT_TRUE(s.Whole());
        for (const rdr::Warning& w : s.warnings)
            ADD_FAILURE() << w.message;
        EXPECT_LE(s.right, o.width - 1);
        EXPECT_LE(s.bottom, o.height - 1);
        bool red = false, below = false;
        for (const trace::Drawing::Command& cmd : d.Commands()) {
            const DWORD c = cmd.value;
            // Red is the low byte of the colour value and green the next. The disc's 0xD0 and 0x20
            // are 208 and 32 and pass both limits; a grey cannot, since its red and green are
            // equal.
            if (cmd.opcode == 0 && (c & 0xFF) > 150 && ((c >> 8) & 0xFF) < 90) red = true;
            // A stroke that begins in the lower half counts as the sketch's.
            if (cmd.opcode == 2 && !cmd.points.empty() && cmd.points[0].y > o.height / 2)
                below = true;
        }
        // Checked both ways: red has to appear in the colour style and must not appear in line
        // art.
        EXPECT_EQ(red, style == trace::Style::Colour);
        EXPECT_TRUE(below);
    }
}

// The grey hand images are matched to the drawing's palette in 8-bit modes: every grey they use
// must be in it exactly, however many colours a sketch brings, or the hand takes a sketch
// colour's tint.
TEST(TextTest, ThePaletteHoldsEveryGreyOfTheGreyHand) {
    if (!HaveScriptFont()) GTEST_SKIP() << "hershey-fonts-data is not installed";
    test::TempDir tmp;
    // A field of hues and tones, so that the sketch wants more colours than the palette holds.
    rdr::Picture field{192, 96, std::vector<std::uint32_t>(192 * 96)};
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 192; ++x) {
            const auto channel = [&](int phase) {
                return std::uint32_t(128 + 120 * std::sin((x + phase) * 0.1) * (y + 8) / 104.0);
            };
            field.pixels[std::size_t(y) * 192 + x] =
                channel(0) << 16 | channel(21) << 8 | channel(42);
        }
    std::string error;
    ASSERT_TRUE(rdr::WritePng(tmp.File("field.png"), field, &error)) << error;
    trace::TextOptions o;
    o.width = 400, o.height = 300;
    o.sketch = tmp.File("field.png");
    o.sketchStyle = trace::Style::Colour;
    o.sketchSeconds = 30;
    trace::Drawing d(true, 1, 1);
    ASSERT_EQ(trace::MakeText("Vellium", o, &d), "");
    const auto& palette = d.Palette();
    std::set<std::uint32_t> entries;
    for (const trace::Rgb& c : palette)
        entries.insert(std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | std::uint32_t(c.b));
    ASSERT_GT(entries.size(), 200u) << "the sketch should crowd the palette";
    for (int id = 214; id <= 217; ++id) {
        const std::string name = std::to_string(id) + ".bmp";
        const EmbeddedResource* r = res::Find(name);
        ASSERT_NE(r, nullptr) << name;
        const auto image = res::ReadBitmap(r->data, r->size, false);
        ASSERT_NE(image, nullptr) << name;
        std::set<std::uint32_t> missing;
        for (int y = 0; y < image->Height(); ++y)
            for (int x = 0; x < image->Width(); ++x) {
                const COLORREF c = image->Decode(image->GetRaw(x, y));
                const std::uint32_t rgb = std::uint32_t(GetRValue(c)) << 16 |
                                          std::uint32_t(GetGValue(c)) << 8 | GetBValue(c);
                if (rgb != 0xFFFFFF && !entries.count(rgb)) missing.insert(rgb);
            }
        for (const std::uint32_t c : missing)
            ADD_FAILURE() << name << ": colour " << std::hex << c << " is not in the palette";
    }
}

TEST(TextCommandTest, ExitStatusAndMessages) {
    test::TempDir tmp;
    std::ofstream(tmp.File("font.jhf")) << kFont;
    // The count promises nine pairs and the file holds one.
    std::ofstream(tmp.File("bad.jhf")) << "12345  9JZ";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const std::string out = tmp.File("t.rdr");
    // Status 0 is success, 1 a font or text that cannot be used, and 2 a command line that is
    // wrong in itself. "abc" fails with 1 because the small font has no glyph for those letters.
    const Case cases[] = {
        {{"text", "!\"!", "-o", out, "--font", tmp.File("font.jhf")}, 0, ""},
        {{"text", "!", "-o", out, "--font", tmp.File("bad.jhf")}, 1, "cut off in glyph 1"},
        {{"text", "abc", "-o", out, "--font", tmp.File("font.jhf")}, 1, "no letters"},
        {{"text", "!", "-o", out, "--font", tmp.File("none.jhf")}, 1, "no such file"},
        {{"text", "!"}, 2, "needs -o"},
        {{"text", "-o", out}, 2, "exactly one TEXT"},
        {{"text", "!", "-o", out, "--ink", "blue"}, 2, "--ink wants"},
        {{"text", "!", "-o", out, "--size", "5x5"}, 2, "--size wants"},
        {{"text", "!", "-o", out, "--sketch-style", "ink"}, 2, "--sketch-style wants"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::ostringstream o, e;
        EXPECT_EQ(rdr::RunRdr(c.args, o, e), c.status) << e.str();
        // An empty message is found in any output, so the successful case is judged by its status
        // alone.
        EXPECT_NE(e.str().find(c.message), std::string::npos) << e.str();
    }
}

} // namespace
