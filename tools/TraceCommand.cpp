// TraceCommand.cpp - the rdr trace command line.
#include "tools/Png.h"
#include "tools/Trace.h"
#include "tools/TraceArgs.h"
#include "tools/TraceScore.h"

#include <cmath>
#include <fstream>
#include <ostream>

namespace trace {

namespace {

const char* const kTraceHelp =
    "usage: rdr trace [options] IMAGE -o OUT.rdr\n"
    "\n"
    "Turns a picture (PNG, JPEG or BMP) into a drawing that the saver replays as if an artist\n"
    "drew it: areas of colour laid from light to dark with hatching strokes, shading, smudging\n"
    "and textures, outlines along the edges. The same picture and options give the same bytes.\n"
    "\n"
    "options:\n"
    "  -o OUT.rdr          the render file to write\n"
    "  --size WxH          the drawing's size in pixels, 16 to 1024 a side (default: the\n"
    "                      picture's proportions within 600x450, which leaves room for the\n"
    "                      paper's shadow on a 640x480 screen)\n"
    "  --style NAME        colour (coloured pencil, default), pencil (graphite hatching),\n"
    "                      soft (graphite smudged into soft shading), line (line art)\n"
    "  --detail N          1 (broad) to 5 (fine), default 3\n"
    "  --duration SECONDS  the replay time at the default settings (Speed 50, HandSpeed 50,\n"
    "                      hand shown), 10 to 1800, default 120\n"
    "  --plain             the plain format (pencil grain from the brush density) instead of\n"
    "                      the pressure format (pressure from tone and stroke position)\n"
    "  --texture           lay the largest area with the texture brush\n"
    "  --score             replay the drawing through the saver and tell how close it comes\n"
    "                      to the picture (SSIM of the luminance, 1 is the same) and how long\n"
    "                      it takes\n"
    "  --compare PNG       with --score, also write the picture and the drawing side by side\n";

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f);
}

// The picture and the drawing side by side, with a grey gap.
rdr::Picture SideBySide(const Image& a, const Image& b) {
    rdr::Picture p;
    // Two pictures 600 wide give 600 + 10 + 600 = 1210 columns, and the second one starts at
    // column 610.
    p.width = a.width + 10 + b.width;
    p.height = std::max(a.height, b.height);
    // Grey fills the whole picture first, so the gap and the space below the shorter image keep
    // it.
    p.pixels.assign(std::size_t(p.width) * p.height, 0x5A5A5A);
    auto put = [&](const Image& im, int x0) {
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x) {
                const std::uint8_t* q = im.At(x, y);
                // Red goes into the highest of the three bytes: 255, 128, 0 becomes 0xFF8000.
                p.pixels[std::size_t(y) * p.width + x0 + x] =
                    (std::uint32_t(q[0]) << 16) | (std::uint32_t(q[1]) << 8) | q[2];
            }
    };
    put(a, 0);
    put(b, a.width + 10);
    return p;
}

} // namespace

int TraceCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (WantsHelp(args)) {
        out << kTraceHelp;
        return kExitOk;
    }
    auto bad = [&](const std::string& message) {
        err << "rdr trace: " << message << "\n'rdr trace --help' tells more.\n";
        return kExitBadArguments;
    };
    CommandArgs a;
    std::string problem =
        ParseCommandArgs(args, {"-o", "--size", "--style", "--detail", "--duration", "--compare"},
                         {"--plain", "--pressure", "--texture", "--score"}, &a);
    if (!problem.empty()) return bad(problem);
    if (a.files.size() != 1) return bad("trace needs exactly one IMAGE");
    if (!a.values.count("-o")) return bad("trace needs -o OUT.rdr");
    if (a.values.count("--compare") && !a.flags.count("--score"))
        return bad("--compare goes with --score");
    TraceOptions o;
    if (a.values.count("--size") && !ParseSize(a.Value("--size"), 16, 1024, &o.width, &o.height))
        return bad("--size wants WxH with sides 16 to 1024, not '" + a.Value("--size") + "'");
    if (a.values.count("--style") && !ParseStyle(a.Value("--style"), &o.style))
        return bad("--style wants colour, pencil, soft or line, not '" + a.Value("--style") + "'");
    if (!(problem = IntValue(a, "--detail", 3, 1, 5, &o.detail)).empty()) return bad(problem);
    if (!(problem = NumberValue(a, "--duration", 120, 10, 1800, &o.seconds)).empty())
        return bad(problem);
    o.pressure = !a.flags.count("--plain");
    o.texture = a.flags.count("--texture") > 0;

    const std::string& input = a.files[0];
    Image picture;
    if (!(problem = LoadImage(input, &picture)).empty()) {
        err << "rdr trace: " << input << ": " << problem << "\n";
        return kExitBadInput;
    }
    const Drawing d = Trace(picture, o);
    const std::string bytes = d.Bytes();
    const std::string output = a.Value("-o");
    if (!WriteFile(output, bytes)) {
        err << "rdr trace: " << output << ": cannot be written\n";
        return kExitBadInput;
    }
    out << output << ": " << d.Width() << " x " << d.Height() << ", "
        << (d.Pressure() ? "pressure" : "plain") << " format, " << StyleName(o.style) << ", "
        << d.Strokes() << " strokes, " << d.Points() << " points, " << bytes.size()
        << " bytes; about " << Minutes(PaceSeconds(d, o.pace)) << " at the default settings\n";
    if (!a.flags.count("--score")) return kExitOk;

    Image paper;
    double seconds = 0;
    if (!(problem = RenderPaper(bytes, rdr::Mode{}, &paper)).empty() ||
        !(problem = ReplaySeconds(bytes, rdr::ReplayOptions{}, &seconds)).empty()) {
        err << "rdr trace: " << output << ": the saver cannot replay it: " << problem << "\n";
        return kExitBadInput;
    }
    const Image source = Resize(picture, d.Width(), d.Height());
    Image cut(paper.width, paper.height);
    for (int y = 0; y < paper.height; ++y)
        for (int x = 0; x < paper.width; ++x)
            std::copy_n(source.At(x, y), 3, cut.At(x, y));
    char score[64];
    std::snprintf(score, sizeof score, "%.3f", Ssim(LumaImage(cut), LumaImage(paper)));
    out << output << ": similarity " << score << " (SSIM of the luminance, 640x480x8), replay "
        << Minutes(seconds) << " at the default settings\n";
    if (a.values.count("--compare")) {
        std::string error;
        if (!rdr::WritePng(a.Value("--compare"), SideBySide(cut, paper), &error)) {
            err << "rdr trace: " << error << "\n";
            return kExitBadInput;
        }
    }
    return kExitOk;
}

} // namespace trace
