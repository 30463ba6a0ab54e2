// TextCommand.cpp - the rdr text command line.
#include "tools/Text.h"
#include "tools/TraceArgs.h"
#include "tools/TracePace.h"
#include "tools/TraceScore.h"

#include <charconv>
#include <fstream>
#include <ostream>

namespace trace {

namespace {

const std::string kTextHelp =
    "usage: rdr text [options] TEXT -o OUT.rdr\n"
    "\n"
    "Writes TEXT by hand, in the pressure format, with a Hershey script face: stroke by stroke,\n"
    "heavier on the downstrokes, scaled to fit the picture. '\\n' in TEXT starts a new line.\n"
    "The font is read now; the saver does not need it.\n"
    "\n"
    "options:\n"
    "  -o OUT.rdr          the render file to write\n"
    "  --font FILE         a Hershey font (.jhf), default " +
    std::string(kDefaultFont) +
    "\n"
    "  --size WxH          the picture's size, 16 to 1024 a side (default 600x450)\n"
    "  --letter-height PX  the height of a capital letter (default: as large as fits)\n"
    "  --ink RRGGBB        the ink's colour in hex (default 1E2454)\n"
    "  --sketch IMAGE      a picture drawn as line art below the text\n"
    "  --sketch-duration S the sketch's replay time at the default settings (default 40)\n";

bool ParseInk(const std::string& s, Rgb* out) {
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    // Exactly six hex digits pass: "12345G" stops at the G and fails the end check, and a leading
    // # or 0x fails as well. Six digits cannot exceed FFFFFF, so the red part needs no mask.
    if (s.size() != 6 || ec != std::errc() || end != s.data() + s.size()) return false;
    *out = {int(v >> 16), int((v >> 8) & 0xFF), int(v & 0xFF)};
    return true;
}

} // namespace

int TextCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (WantsHelp(args)) {
        out << kTextHelp;
        return kExitOk;
    }
    auto bad = [&](const std::string& message) {
        err << "rdr text: " << message << "\n'rdr text --help' tells more.\n";
        return kExitBadArguments;
    };
    CommandArgs a;
    std::string problem = ParseCommandArgs(
        args,
        {"-o", "--font", "--size", "--letter-height", "--ink", "--sketch", "--sketch-duration"}, {},
        &a);
    if (!problem.empty()) return bad(problem);
    if (a.files.size() != 1) return bad("text needs exactly one TEXT");
    if (!a.values.count("-o")) return bad("text needs -o OUT.rdr");
    TextOptions o;
    o.font = a.Value("--font", kDefaultFont);
    o.sketch = a.Value("--sketch");
    if (a.values.count("--size") && !ParseSize(a.Value("--size"), 16, 1024, &o.width, &o.height))
        return bad("--size wants WxH with sides 16 to 1024, not '" + a.Value("--size") + "'");
    if (!(problem = NumberValue(a, "--letter-height", 0, 4, 1024, &o.letterHeight)).empty())
        return bad(problem);
    if (!(problem = NumberValue(a, "--sketch-duration", 40, 5, 600, &o.sketchSeconds)).empty())
        return bad(problem);
    if (a.values.count("--ink") && !ParseInk(a.Value("--ink"), &o.ink))
        return bad("--ink wants a colour as RRGGBB in hex, not '" + a.Value("--ink") + "'");

    Drawing d(true, o.width, o.height);
    if (!(problem = MakeText(a.files[0], o, &d)).empty()) {
        err << "rdr text: " << problem << "\n";
        return kExitBadInput;
    }
    const std::string bytes = d.Bytes();
    const std::string output = a.Value("-o");
    std::ofstream f(output, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    if (!f) {
        err << "rdr text: " << output << ": cannot be written\n";
        return kExitBadInput;
    }
    out << output << ": " << d.Width() << " x " << d.Height() << ", pressure format, "
        << d.Strokes() << " strokes, " << d.Points() << " points, " << bytes.size()
        << " bytes; about " << Minutes(PaceSeconds(d)) << " at the default settings\n";
    return kExitOk;
}

} // namespace trace
