// TraceCommand.cpp - the rdr trace command line, and what the commands that make drawings share.
#include "tools/trace/TraceCommand.h"

#include "tools/Png.h"
#include "tools/trace/Trace.h"
#include "tools/trace/TraceBatch.h"
#include "tools/trace/TraceScore.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>

namespace trace {

const char* const kTraceHelp =
    "usage: rdr trace [options] IMAGE -o OUT.rdr\n"
    "       rdr trace [options] IMAGE... -o FOLDER\n"
    "\n"
    "Turns a picture (PNG, JPEG or BMP, at most 512 MiB) into a drawing that the saver replays\n"
    "as if an artist drew it: strokes that follow the form of the picture, laid layer over layer\n"
    "so that the tone builds up as a hand builds it, crossing in the darker tones, lifting and\n"
    "tapering at their ends, outlines along the strong edges. The same picture and options give\n"
    "the same bytes. A damaged picture is refused.\n"
    "\n"
    "Several pictures (or -o naming a folder) are traced side by side on the machine's cores\n"
    "into that folder, each drawing named after its picture (photo.jpg gives photo.rdr). A\n"
    "picture that cannot be read is told and spoils none of the others; the exit status is 1\n"
    "when any failed.\n"
    "\n"
    "options:\n"
    "  -o OUT.rdr|FOLDER   the render file to write, or the folder for the drawings\n"
    "  --size WxH          the drawing's size in pixels, 16 to 1024 a side (default: the\n"
    "                      picture's proportions within 600x450, which leaves room for the\n"
    "                      paper's shadow on a 640x480 screen)\n"
    "  --style NAME        colour (coloured pencil, default), pencil (graphite hatching),\n"
    "                      soft (broad soft graphite on a toned sheet), line (line art)\n"
    "  --detail N          1 (broad) to 5 (fine), default 3\n"
    "  --duration SECONDS  the replay time at the default settings (Speed 50, HandSpeed 50,\n"
    "                      hand shown), 10 to 1800, default 120; met within a tenth, or the\n"
    "                      tool tells why (a picture with little to draw takes less)\n"
    "  --plain             the plain format (pencil grain from the brush density) instead of\n"
    "                      the pressure format (pressure from tone and stroke position)\n"
    "  --texture           lay the broadest layer with the texture brush\n"
    "  --score             replay the drawing through the saver and tell how close it comes\n"
    "                      to the picture (SSIM of the luminance, 1 is the same: at full size,\n"
    "                      and with both reduced to a quarter of each side, as seen from a\n"
    "                      step back) and how long it takes; a drawing short of its style's\n"
    "                      aim (0.75 at a quarter in colour and soft, 0.6 in pencil) is told\n"
    "                      what time would reach it\n"
    "  --compare PNG       with --score, also write the picture and the drawing side by side\n"
    "  --ssim-map PNG      with --score, also write where the quarter-size score is lost:\n"
    "                      the picture, the drawing and the score at every point (white 1,\n"
    "                      black 0 or less), all reduced to a quarter and shown four times\n"
    "                      enlarged (--score, --compare and --ssim-map take one picture)\n";

double NumberOption(const rdr::Args& args, const std::string& name, double def, double low,
                    double high) {
    const std::string* s = args.Value(name);
    if (!s) return def;
    double v = 0;
    const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
    if (ec != std::errc() || end != s->data() + s->size() || !std::isfinite(v) || v < low ||
        v > high)
        throw rdr::BadArguments{name + " wants a number from " + std::to_string(int(low)) + " to " +
                                std::to_string(int(high)) + ", not '" + *s + "'"};
    return v;
}

bool ParseSize(const std::string& text, int low, int high, int* w, int* h) {
    const std::size_t x = text.find('x');
    if (x == std::string::npos) return false;
    const char* b = text.data();
    const auto [e1, c1] = std::from_chars(b, b + x, *w);
    const auto [e2, c2] = std::from_chars(b + x + 1, b + text.size(), *h);
    return c1 == std::errc() && c2 == std::errc() && e1 == b + x && e2 == b + text.size() &&
           *w >= low && *w <= high && *h >= low && *h <= high;
}

namespace {

// The picture and the drawing side by side, with a grey gap.
rdr::Picture SideBySide(const Image& a, const Image& b) {
    rdr::Picture p;
    p.width = a.width + 10 + b.width;
    p.height = std::max(a.height, b.height);
    p.pixels.assign(std::size_t(p.width) * p.height, 0x5A5A5A);
    auto put = [&](const Image& im, int x0) {
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x) {
                const std::uint8_t* q = im.At(x, y);
                p.pixels[std::size_t(y) * p.width + x0 + x] =
                    (std::uint32_t(q[0]) << 16) | (std::uint32_t(q[1]) << 8) | q[2];
            }
    };
    put(a, 0);
    put(b, a.width + 10);
    return p;
}

// The picture, the drawing and the quarter-size score map, each reduced to a quarter and
// enlarged four times again, side by side.
rdr::Picture MapPicture(const Likeness& like) {
    const Grey& m = like.quarterMap;
    const int qw = m.width, qh = m.height;
    const Image a = Resize(like.source, qw, qh), b = Resize(like.paper, qw, qh);
    rdr::Picture p;
    p.width = 3 * qw * 4 + 20;
    p.height = qh * 4;
    p.pixels.assign(std::size_t(p.width) * p.height, 0x5A5A5A);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < qw * 4; ++x) {
            const int qx = x / 4, qy = y / 4;
            auto rgb = [](const std::uint8_t* q) {
                return (std::uint32_t(q[0]) << 16) | (std::uint32_t(q[1]) << 8) | q[2];
            };
            const auto v = std::uint32_t(std::clamp(m.At(qx, qy), 0.0, 1.0) * 255);
            p.pixels[std::size_t(y) * p.width + x] = rgb(a.At(qx, qy));
            p.pixels[std::size_t(y) * p.width + qw * 4 + 10 + x] = rgb(b.At(qx, qy));
            p.pixels[std::size_t(y) * p.width + 2 * (qw * 4 + 10) + x] = v * 0x010101u;
        }
    return p;
}

// What a drawing short of the likeness goal would take: the first of a few longer times at
// which the tracer meets it, or that none up to half an hour does.
std::string LikenessNote(const Image& picture, const TraceOptions& o, double goal) {
    char text[200];
    for (const double k : {2.0, 3.0, 5.0, 8.0}) {
        TraceOptions longer = o;
        longer.seconds = std::min(o.seconds * k, 1800.0);
        const double score = QuarterLikeness(picture, Trace(picture, longer));
        if (score >= goal) {
            std::snprintf(text, sizeof text,
                          "  (short of the %.2f this style aims at; about %s of drawing reach "
                          "%.3f)\n",
                          goal, Minutes(longer.seconds).c_str(), score);
            return text;
        }
        if (longer.seconds >= 1800) break;
    }
    std::snprintf(text, sizeof text,
                  "  (short of the %.2f this style aims at, even with %s of drawing: the "
                  "picture holds more detail than broad strokes can give; a finer --detail "
                  "may help)\n",
                  goal, Minutes(std::min(o.seconds * 8, 1800.0)).c_str());
    return text;
}

// Why the drawing does not take the asked time, when it misses it by more than a tenth.
std::string TimeNote(double seconds, const TraceOptions& o) {
    if (seconds < o.seconds * 0.9)
        return "  (the picture holds only about " + Minutes(seconds) +
               " of drawing at this detail; a finer --detail draws it longer)\n";
    if (seconds > o.seconds * 1.1)
        return "  (the picture needs at least about " + Minutes(seconds) +
               " at this detail; a broader --detail or a longer --duration meets it)\n";
    return {};
}

} // namespace

int TraceRun(const std::vector<std::string>& args, rdr::CliContext& cli) {
    const rdr::Args a = rdr::ParseArgs(
        args, 1,
        {{"-o", "--size", "--style", "--detail", "--duration", "--compare", "--ssim-map"},
         {"--plain", "--texture", "--score"}});
    if (a.files.empty()) throw rdr::BadArguments{"trace needs an IMAGE"};
    const std::string* output = a.Value("-o");
    if (!output) throw rdr::BadArguments{"trace needs -o OUT.rdr (or -o FOLDER)"};
    if (a.Has("--compare") && !a.Has("--score"))
        throw rdr::BadArguments{"--compare goes with --score"};
    if (a.Has("--ssim-map") && !a.Has("--score"))
        throw rdr::BadArguments{"--ssim-map goes with --score"};
    std::error_code ec;
    const bool intoFolder = a.files.size() > 1 || std::filesystem::is_directory(*output, ec);
    if (intoFolder && a.Has("--score"))
        throw rdr::BadArguments{"--score takes one IMAGE and one OUT.rdr"};
    TraceOptions o;
    if (const std::string* size = a.Value("--size"))
        if (!ParseSize(*size, 16, 1024, &o.width, &o.height))
            throw rdr::BadArguments{"--size wants WxH with sides 16 to 1024, not '" + *size + "'"};
    if (const std::string* style = a.Value("--style"))
        if (!ParseStyle(*style, &o.style))
            throw rdr::BadArguments{"--style wants colour, pencil, soft or line, not '" + *style +
                                    "'"};
    o.detail = rdr::IntOption(a, "--detail", 3, 1, 5);
    o.seconds = NumberOption(a, "--duration", 120, 10, 1800);
    o.pressure = !a.Has("--plain");
    o.texture = a.Has("--texture");

    if (intoFolder) {
        std::filesystem::create_directories(*output, ec);
        if (!std::filesystem::is_directory(*output, ec)) {
            cli.err << "rdr trace: " << *output << ": not a folder that can be made\n";
            return rdr::kExitBadInput;
        }
        int failed = 0;
        TraceBatch(a.files, *output, o, 0, [&](const BatchItem& item, int done, int total) {
            if (!item.error.empty()) {
                ++failed;
                cli.err << "rdr trace: " << item.error << "\n";
                return;
            }
            cli.out << "[" << done << "/" << total << "] " << item.output << ": " << item.width
                    << " x " << item.height << ", " << item.strokes << " strokes; about "
                    << Minutes(item.seconds) << " at the default settings\n"
                    << TimeNote(item.seconds, o);
        });
        return failed ? rdr::kExitBadInput : rdr::kExitOk;
    }
    const std::string& input = a.files[0];
    Image picture;
    if (const std::string problem = LoadImage(input, &picture); !problem.empty()) {
        cli.err << "rdr trace: " << input << ": " << problem << "\n";
        return rdr::kExitBadInput;
    }
    const Drawing d = Trace(picture, o);
    const std::string bytes = d.Bytes();
    std::string error;
    if (!rdr::WriteOutput(*output, bytes, &error)) {
        cli.err << "rdr trace: " << error << "\n";
        return rdr::kExitBadInput;
    }
    cli.out << *output << ": " << d.Width() << " x " << d.Height() << ", "
            << (d.Pressure() ? "pressure" : "plain") << " format, " << StyleName(o.style) << ", "
            << d.Strokes() << " strokes, " << d.Points() << " points, " << bytes.size()
            << " bytes; about " << Minutes(PaceSeconds(d, o.pace)) << " at the default settings\n";
    cli.out << TimeNote(PaceSeconds(d, o.pace), o);
    if (!a.Has("--score")) return rdr::kExitOk;

    Likeness like;
    double seconds = 0;
    std::string problem = MeasureLikeness(picture, bytes, &like);
    if (problem.empty()) problem = ReplaySeconds(bytes, rdr::ReplayOptions{}, &seconds);
    if (!problem.empty()) {
        cli.err << "rdr trace: " << *output << ": the saver cannot replay it: " << problem << "\n";
        return rdr::kExitBadInput;
    }
    char score[160];
    std::snprintf(score, sizeof score,
                  "similarity %.3f (SSIM of the luminance, 640x480x8), %.3f at a quarter of "
                  "each side (640x480x32)",
                  like.full, like.quarter);
    cli.out << *output << ": " << score << ", replay " << Minutes(seconds)
            << " at the default settings\n";
    std::snprintf(score, sizeof score,
                  "at a quarter: luminance %.3f, contrast %.3f, structure %.3f; the picture "
                  "blurred as a broad pen blurs it scores %.3f",
                  like.parts.luminance, like.parts.contrast, like.parts.structure, like.blurBound);
    cli.out << *output << ": " << score << "\n";
    if (const double goal = LikenessGoal(o.style); goal > 0 && like.quarter < goal)
        cli.out << LikenessNote(picture, o, goal);
    if (const std::string* map = a.Value("--ssim-map"))
        if (!rdr::WritePng(*map, MapPicture(like), &error)) {
            cli.err << "rdr trace: " << error << "\n";
            return rdr::kExitBadInput;
        }
    if (const std::string* compare = a.Value("--compare"))
        if (!rdr::WritePng(*compare, SideBySide(like.source, like.paper), &error)) {
            cli.err << "rdr trace: " << error << "\n";
            return rdr::kExitBadInput;
        }
    return rdr::kExitOk;
}

} // namespace trace
