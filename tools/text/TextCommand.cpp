// TextCommand.cpp - the rdr text command line.
#include "tools/text/Text.h"
#include "tools/trace/TraceCommand.h"
#include "tools/trace/TracePace.h"
#include "tools/trace/TraceScore.h"

#include <charconv>
#include <ostream>

namespace trace {

const char* const kTextHelp =
    "usage: rdr text [options] TEXT -o OUT.rdr\n"
    "\n"
    "Writes TEXT (UTF-8) by hand, in the pressure format, with a Hershey script face: stroke by\n"
    "stroke, heavier on the downstrokes, scaled to fit the picture. '\\n' in TEXT starts a new\n"
    "line. An accented letter the font lacks is written as its base letter; a warning names\n"
    "every other character that is left out.\n"
    "The font is read now; the saver does not need it.\n"
    "\n"
    "options:\n"
    "  -o OUT.rdr          the render file to write\n"
    "  --font FILE         a Hershey font (.jhf, at most 16 MiB), default\n"
    "                      /usr/share/hershey-fonts/scripts.jhf\n"
    "  --size WxH          the picture's size, 16 to 1024 a side (default 600x450)\n"
    "  --letter-height PX  the height of a capital letter (default: as large as fits)\n"
    "  --ink RRGGBB        the ink's colour in hex (default 1E2454)\n"
    "  --sketch IMAGE      a picture drawn below the text\n"
    "  --sketch-style NAME how the sketch is drawn, as rdr trace --style (default line)\n"
    "  --sketch-duration S the sketch's replay time at the default settings (default 40)\n";

namespace {

bool ParseInk(const std::string& s, Rgb* out) {
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (s.size() != 6 || ec != std::errc() || end != s.data() + s.size()) return false;
    *out = {int(v >> 16), int((v >> 8) & 0xFF), int(v & 0xFF)};
    return true;
}

} // namespace

int TextRun(const std::vector<std::string>& args, rdr::CliContext& cli) {
    const rdr::Args a = rdr::ParseArgs(args, 1,
                                       {{"-o", "--font", "--size", "--letter-height", "--ink",
                                         "--sketch", "--sketch-style", "--sketch-duration"},
                                        {}});
    if (a.files.size() != 1) throw rdr::BadArguments{"text needs exactly one TEXT"};
    const std::string* output = a.Value("-o");
    if (!output) throw rdr::BadArguments{"text needs -o OUT.rdr"};
    TextOptions o;
    if (const std::string* font = a.Value("--font")) o.font = *font;
    if (const std::string* sketch = a.Value("--sketch")) o.sketch = *sketch;
    if (const std::string* style = a.Value("--sketch-style"))
        if (!ParseStyle(*style, &o.sketchStyle))
            throw rdr::BadArguments{"--sketch-style wants colour, pencil, soft or line, not '" +
                                    *style + "'"};
    if (const std::string* size = a.Value("--size"))
        if (!ParseSize(*size, 16, 1024, &o.width, &o.height))
            throw rdr::BadArguments{"--size wants WxH with sides 16 to 1024, not '" + *size + "'"};
    o.letterHeight = NumberOption(a, "--letter-height", 0, 4, 1024);
    o.sketchSeconds = NumberOption(a, "--sketch-duration", 40, 5, 600);
    if (const std::string* ink = a.Value("--ink"))
        if (!ParseInk(*ink, &o.ink))
            throw rdr::BadArguments{"--ink wants a colour as RRGGBB in hex, not '" + *ink + "'"};

    Drawing d(true, o.width, o.height);
    std::vector<std::string> warnings;
    const std::string problem = MakeText(a.files[0], o, &d, &warnings);
    for (const std::string& w : warnings)
        cli.err << "rdr text: warning: " << w << "\n";
    if (!problem.empty()) {
        cli.err << "rdr text: " << problem << "\n";
        return rdr::kExitBadInput;
    }
    const std::string bytes = d.Bytes();
    std::string error;
    if (!rdr::WriteOutput(*output, bytes, &error)) {
        cli.err << "rdr text: " << error << "\n";
        return rdr::kExitBadInput;
    }
    cli.out << *output << ": " << d.Width() << " x " << d.Height() << ", pressure format, "
            << d.Strokes() << " strokes, " << d.Points() << " points, " << bytes.size()
            << " bytes; about " << Minutes(PaceSeconds(d)) << " at the default settings\n";
    return rdr::kExitOk;
}

} // namespace trace
