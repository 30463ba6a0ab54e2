// Cli.cpp - argument parsing, the four subcommands and their messages.
#include "tools/Cli.h"

#include "base/Settings.h"
#include "tools/FileIo.h"
#include "tools/Info.h"
#include "tools/Png.h"
#include "tools/RdrFormat.h"
#include "tools/Replay.h"
#include "tools/Video.h"
#include "tools/trace/TraceCommand.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>

namespace rdr {
namespace {

namespace fs = std::filesystem;

// Runs the rdr command line: RunRdr picks an entry of kSubcommands by the first argument, answers
// help requests itself and otherwise calls the entry's function with the whole list. Info, Disasm,
// Asm and Render are defined here; the other entries come from the trace namespace. The four here
// share one path: ParseArgs sorts the arguments by an OptionSpec, their number and combination are
// checked, ReadInput loads the bytes, and only then does the work start. Argument errors travel as
// a thrown BadArguments, which RunRdr turns into status 2, while file errors are printed where
// they happen and returned as status 1.
constexpr int kProgressWidth = 40;

// The ranges and defaults in this text are written by hand. PlaybackOptions holds the ones that
// count for --speed and --hand-speed, so a change there has to be repeated here and in
// kRenderHelp.
const char* const kInfoHelp =
    "usage: rdr info [options] FILE...\n"
    "\n"
    "Format, picture size, palette, command counts, strokes and points, the box of the pen\n"
    "positions, warnings for what the player ignores or clamps, and the time the drawing takes,\n"
    "measured by replaying it through the saver on the headless backend with the virtual clock.\n"
    "A file with an unknown format word or cut short is replayed as the saver plays it, with\n"
    "warnings that say what the player reads. Exits 1 when a file cannot be read or replayed.\n"
    "\n"
    "options:\n"
    "  --json              one JSON array of reports on standard output\n"
    "  --speed N           the Speed setting, 1 to 100 (default 50)\n"
    "  --hand-speed N      the HandSpeed setting, 1 to 100 (default 50): a tick every\n"
    "                      101 - N ms, one stroke per tick, plus the hand's frames\n"
    "  --mode WxHxD        the display mode of the timing (default 640x480x8)\n"
    "  --no-hand           time it with the hand hidden\n"
    "  --no-time           do not replay the drawing\n";

const char* const kDisasmHelp =
    "usage: rdr disasm [-o TEXT] FILE\n"
    "\n"
    "Writes the text form of FILE (standard output without -o): one command per line, points\n"
    "as x,y or x,y@pressure, the palette as hex rows, '#' comments with what the player ignores\n"
    "or clamps. Every file has one, whatever its bytes: 'rdr asm' gives back the same bytes.\n"
    "\n"
    "options:\n"
    "  -o TEXT             write the text into TEXT\n";

const char* const kAsmHelp =
    "usage: rdr asm TEXT -o FILE\n"
    "\n"
    "Assembles the text form (TEXT, or '-' for standard input) into a render file. Directives,\n"
    "one a line, in this order ('#' starts a comment, a trailing '\\' continues a line):\n"
    "  format plain | pressure | WORD [rest=HEX]\n"
    "  header WIDTH HEIGHT [lead=HEX] [tail=HEX]\n"
    "  palette cube | palette [version=N] [entries=N] [tail=HEX], then rows\n"
    "    INDEX: RRGGBB RRGGBBFF ...\n"
    "  color SLOT RRGGBB [pad=N]    brush soft|darken|smudge|texture|N    pensize N\n"
    "  fill [N]    density N    op N\n"
    "  stroke [count=N] X,Y X,Y@PRESSURE ...\n"
    "  raw HEX ...                  bytes as they are, anywhere\n"
    "\n"
    "options:\n"
    "  -o FILE             the render file to write (required)\n";

const char* const kRenderHelp =
    "usage: rdr render [options] FILE -o OUT.png\n"
    "       rdr render [options] FILE --video OUT.mp4|OUT.webm|OUT.gif\n"
    "\n"
    "Replays FILE through the saver's own playback driver, brush engine, surfaces and hand on\n"
    "the headless backend with the virtual clock, and writes the screen as a PNG picture. The\n"
    "same file and options always give the same bytes. A file with an unknown format word or\n"
    "cut short is drawn as the saver draws it, with a warning on standard error.\n"
    "\n"
    "options:\n"
    "  -o OUT.png          the final screen (or the one at --at)\n"
    "  --mode WxHxD        display mode, sides 16 to 4096, depth 8, 16, 24 or 32\n"
    "                      (default 640x480x8)\n"
    "  --no-hand           the hand hidden (HideHand=1)\n"
    "  --speed N           the Speed setting, 1 to 100 (default 50)\n"
    "  --hand-speed N      the HandSpeed setting, 1 to 100 (default 50)\n"
    "  --frames DIR        write presented frames as DIR/frame-NNNNNN.png\n"
    "  --every N           with --frames, every Nth frame only (default 1)\n"
    "  --at SECONDS        the screen at that moment of the live pace\n"
    "  --video OUT         the drawing as a time-lapse video: H.264 in .mp4, VP9 in .webm,\n"
    "                      or .gif; the final picture is held 3 seconds at the end\n"
    "  --fps N             with --video, frames a second, 1 to 120 (default 30)\n"
    "  --length SECONDS    with --video, the drawing in that many seconds (default: the\n"
    "                      live pace)\n"
    "  --scale F           with --video, the video's size against the mode's, 0.1 to 4\n"
    "                      (default 1)\n"
    "  --quiet             no progress bar\n";

// Starts at 1 because args[0] is the subcommand's name, and stops at "--" because what follows are
// file names, so a file called --help can still be named.
bool WantsHelp(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--") return false;
        if (args[i] == "--help" || args[i] == "-h") return true;
    }
    return false;
}

int Info(const std::vector<std::string>& argv, CliContext& cli) {
    std::ostream& out = cli.out;
    std::ostream& err = cli.err;
    const Args args = ParseArgs(
        argv, 1,
        OptionSpec{{"--speed", "--hand-speed", "--mode"}, {"--json", "--no-hand", "--no-time"}});
    if (args.files.empty()) throw BadArguments{"info needs at least one FILE"};
    // Done before the loop so that a bad option throws before the first file is read or any report
    // is printed.
    const ReplayOptions options = PlaybackOptions(args);
    // Once set to kExitBadInput it stays so: one bad file among several does not stop the others,
    // but the command still ends with 1.
    int status = kExitOk;
    std::vector<Report> reports;
    for (const std::string& file : args.files) {
        Report r;
        r.file = file;
        std::string bytes, error;
        if (!ReadInput(file, &bytes, &error)) {
            err << "rdr: " << error << "\n";
            status = kExitBadInput;
            // An unreadable file gets no report at all, so with --json the array can be shorter
            // than the list of files.
            continue;
        }
        r.summary = Analyse(Parse(bytes));
        if (!args.Has("--no-time")) {
            const ReplayResult played = Replay(bytes, options);
            if (played.ok) {
                r.timing = Timing{options, played.elapsedMs, played.ticks, played.frames};
            } else {
                // A file that was read but could not be replayed keeps its summary; the reason
                // goes into the report as well as on err.
                r.error = "not timed: " + played.error;
                err << "rdr: " << file << ": " << r.error << "\n";
                status = kExitBadInput;
            }
        }
        // Text reports go out file by file as they are made, while JSON has to wait for the end of
        // the loop because all reports form one array.
        if (!args.Has("--json")) out << ReportText(r);
        reports.push_back(std::move(r));
    }
    if (args.Has("--json")) out << ReportJson(reports);
    return status;
}

int Disasm(const std::vector<std::string>& argv, CliContext& cli) {
    std::ostream& out = cli.out;
    std::ostream& err = cli.err;
    const Args args = ParseArgs(argv, 1, OptionSpec{{"-o"}, {}});
    if (args.files.size() != 1) throw BadArguments{"disasm needs exactly one FILE"};
    std::string bytes, error;
    if (!ReadInput(args.files[0], &bytes, &error)) {
        err << "rdr: " << error << "\n";
        return kExitBadInput;
    }
    const std::string text = Disassemble(Parse(bytes), args.files[0]);
    // Without -o the text goes straight to cli.out. With "-o -" it takes the other route, through
    // WriteOutput to the process's standard output.
    if (const auto it = args.values.find("-o"); it != args.values.end()) {
        if (!WriteOutput(it->second, text, &error)) {
            err << "rdr: " << error << "\n";
            return kExitBadInput;
        }
    } else {
        out << text;
    }
    return kExitOk;
}

int Asm(const std::vector<std::string>& argv, CliContext& cli) {
    std::ostream& err = cli.err;
    const Args args = ParseArgs(argv, 1, OptionSpec{{"-o"}, {}});
    if (args.files.size() != 1) throw BadArguments{"asm needs exactly one TEXT"};
    const auto output = args.values.find("-o");
    // Checked before the input is read, so a forgotten -o is reported at once and does not first
    // wait for text on standard input.
    if (output == args.values.end()) throw BadArguments{"asm needs -o FILE"};
    const std::string& source = args.files[0];
    std::string text, error;
    if (!ReadInput(source, &text, &error)) {
        err << "rdr: " << error << "\n";
        return kExitBadInput;
    }
    Document doc;
    TextError bad;
    // The output is opened only after the whole text has assembled, so a mistake in the text
    // leaves an existing output file as it was. The message has the form "drawing.txt:12:5: error:
    // ...", with line before column.
    if (!Assemble(text, &doc, &bad)) {
        err << (source == "-" ? "<stdin>" : source) << ":" << bad.line << ":" << bad.column
            << ": error: " << bad.message << "\n";
        return kExitBadInput;
    }
    if (!WriteOutput(output->second, Serialize(doc), &error)) {
        err << "rdr: " << error << "\n";
        return kExitBadInput;
    }
    return kExitOk;
}

// A number within low..high, `def` when absent; throws BadArguments.
double NumberOption(const Args& args, const std::string& name, double def, double low,
                    double high) {
    const std::string* s = args.Value(name);
    if (!s) return def;
    char* end = nullptr;
    const double v = std::strtod(s->c_str(), &end);
    if (s->empty() || *end || !std::isfinite(v) || v < low || v > high) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", low, high);
        throw BadArguments{name + " wants a number from " + range + ", not '" + *s + "'"};
    }
    return v;
}

// --video OUT with --fps, --length and --scale.
int RenderVideo(const Args& args, const std::string& file, const std::string& bytes,
                ReplayOptions options, CliContext& cli) {
    const std::string& out = args.values.at("--video");
    VideoFormat format;
    if (!VideoFormatOf(out, &format))
        throw BadArguments{"--video wants a name ending in .mp4, .webm or .gif, not '" + out + "'"};
    VideoOptions video;
    video.fps = IntOption(args, "--fps", video.fps, 1, 120);
    video.lengthSeconds = NumberOption(args, "--length", 0, 0.1, 36000);
    video.scale = NumberOption(args, "--scale", 1, 0.1, 4);
    Progress bar(cli.err, cli.progress && !args.Has("--quiet"), "encoding " + out);
    std::string error;
    if (!WriteVideo(
            bytes, options, video, out, [&](double done) { bar.Show(done); }, &error)) {
        cli.err << "rdr: " << (error.rfind(out, 0) == 0 ? "" : file + ": ") << error << "\n";
        return kExitBadInput;
    }
    return kExitOk;
}

int Render(const std::vector<std::string>& argv, CliContext& cli) {
    std::ostream& err = cli.err;
    const Args args =
        ParseArgs(argv, 1,
                  OptionSpec{{"-o", "--mode", "--speed", "--hand-speed", "--frames", "--every",
                              "--at", "--video", "--fps", "--length", "--scale"},
                             {"--no-hand", "--quiet"}});
    if (args.files.size() != 1) throw BadArguments{"render needs exactly one FILE"};
    const auto output = args.values.find("-o");
    const auto frames = args.values.find("--frames");
    const bool video = args.Has("--video");
    for (const char* name : {"--fps", "--length", "--scale"})
        if (args.Has(name) && !video) throw BadArguments{std::string(name) + " goes with --video"};
    if (video && (output != args.values.end() || frames != args.values.end() || args.Has("--at")))
        throw BadArguments{"--video goes alone, without -o, --frames or --at"};
    if (output == args.values.end() && frames == args.values.end() && !video)
        throw BadArguments{"render needs -o OUT.png, --frames DIR or --video OUT"};
    ReplayOptions options = PlaybackOptions(args);
    const int every = IntOption(args, "--every", 1, 1, 1 << 30);
    if (args.Has("--every") && frames == args.values.end())
        throw BadArguments{"--every goes with --frames"};
    std::optional<std::uint64_t> atMs;
    if (const auto it = args.values.find("--at"); it != args.values.end()) {
        char* end = nullptr;
        const double seconds = std::strtod(it->second.c_str(), &end);
        if (it->second.empty() || *end || !std::isfinite(seconds) || seconds < 0 || seconds > 1e9)
            throw BadArguments{"--at wants a number of seconds, not '" + it->second + "'"};
        atMs = std::uint64_t(std::llround(seconds * 1000));
        if (output == args.values.end()) throw BadArguments{"--at needs -o OUT.png"};
        if (frames != args.values.end()) throw BadArguments{"--at and --frames go separately"};
    }

    const std::string& file = args.files[0];
    std::string bytes, error;
    if (!ReadInput(file, &bytes, &error)) {
        err << "rdr: " << error << "\n";
        return kExitBadInput;
    }
    WarnOfDamage(bytes, "rdr: " + file, err);
    if (video) return RenderVideo(args, file, bytes, options, cli);

    Progress bar(err, cli.progress && !args.Has("--quiet"), "rendering " + file);
    options.onProgress = [&](double done) { bar.Show(done); };
    bool frameFailed = false;
    if (frames != args.values.end()) {
        std::error_code ec;
        fs::create_directories(frames->second, ec);
        if (!fs::is_directory(frames->second)) {
            err << "rdr: " << frames->second << ": cannot make this folder\n";
            return kExitBadInput;
        }
        options.onFrame = [&, dir = frames->second](const Frame& f) {
            if (f.number % std::uint64_t(every) != 0) return true;
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06llu.png", (unsigned long long)f.number);
            if (WritePng((fs::path(dir) / name).string(), f.Copy(), &error)) return true;
            frameFailed = true;
            return false;
        };
    }
    const ReplayResult result = atMs ? ReplayAt(bytes, options, *atMs) : Replay(bytes, options);
    if (!result.ok) {
        err << "rdr: " << file << ": " << result.error << "\n";
        return kExitBadInput;
    }
    if (frameFailed) {
        err << "rdr: " << error << "\n";
        return kExitBadInput;
    }
    if (output != args.values.end() && !WritePng(output->second, result.screen, &error)) {
        err << "rdr: " << error << "\n";
        return kExitBadInput;
    }
    return kExitOk;
}

} // namespace

// Looks among options with a value only, so a flag gives null here though Has finds it. The
// pointer goes into the map and lives no longer than this Args.
const std::string* Args::Value(const std::string& name) const {
    const auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second;
}

Args ParseArgs(const std::vector<std::string>& args, std::size_t from, const OptionSpec& spec) {
    Args out;
    bool onlyFiles = false;
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" counts as a file because it stands for standard input. After "--" everything
        // is a file, a second "--" included.
        if (onlyFiles || a == "-" || a.empty() || a[0] != '-') {
            out.files.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyFiles = true;
            continue;
        }
        std::string name = a;
        std::optional<std::string> value;
        // Only long options are split at '=': "--mode=640x480x8" gives the name "--mode" and the
        // value "640x480x8", while "-o=x" stays whole and ends as an unknown option. The first '='
        // splits, so a value may contain more of them.
        if (const std::size_t eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        if (spec.valued.count(name)) {
            if (!value) {
                if (i + 1 >= args.size()) throw BadArguments{name + " needs a value"};
                // The next argument is taken whatever it looks like, which is what lets "-o -"
                // work, and the increment keeps the loop from reading it again as a file or an
                // option.
                value = args[++i];
            }
            // A repeated option overwrites the earlier value, so the last one counts.
            out.values[name] = *value;
        } else if (spec.flags.count(name) && !value) {
            out.flags.insert(name);
        } else {
            throw BadArguments{"unknown option " + a};
        }
    }
    return out;
}

int IntOption(const Args& args, const std::string& name, int def, int low, int high) {
    const std::string* s = args.Value(name);
    if (!s) return def;
    int v = 0;
    const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
    // The whole string has to be used up: "12x" stops early and is refused, as are an empty value,
    // a leading '+' or space, and a number too large for int. Both bounds are allowed values.
    if (ec != std::errc() || end != s->data() + s->size() || v < low || v > high)
        throw BadArguments{name + " wants a whole number from " + std::to_string(low) + " to " +
                           std::to_string(high) + ", not '" + *s + "'"};
    return v;
}

ReplayOptions PlaybackOptions(const Args& args) {
    ReplayOptions o;
    if (const std::string* mode = args.Value("--mode"); mode && !ParseMode(*mode, &o.mode))
        throw BadArguments{"--mode wants WxHxD with sides 16 to 4096 and depth 8, 16, 24 or 32, "
                           "not '" +
                           *mode + "'"};
    o.showHand = !args.Has("--no-hand");
    o.speed = IntOption(args, "--speed", settings::Speed.saverDefault, 1, 100);
    o.handSpeed = IntOption(args, "--hand-speed", settings::HandSpeed.saverDefault, 1, 100);
    return o;
}

bool ReadInput(const std::string& path, std::string* bytes, std::string* error) {
    // ReadLimited gives only the reason; the name is put in front here, so callers print the
    // message after "rdr: " without adding the path again.
    if (ReadLimited(path, kMaxInputSize, bytes, error)) return true;
    *error = (path == "-" ? std::string("standard input") : path) + ": " + *error;
    return false;
}

// The saver plays whatever a file holds: what it has to make up for is told, not refused.
void WarnOfDamage(std::string_view bytes, const std::string& prefix, std::ostream& err) {
    // Other kinds of warning are passed over here; the info report is built from the same
    // analysis.
    for (const Warning& w : Analyse(Parse(bytes)).warnings)
        if (w.kind == WarningKind::UnknownFormat || w.kind == WarningKind::CutFile ||
            w.kind == WarningKind::CutStroke)
            err << prefix << ": warning: offset " << w.offset << ": " << w.message << "\n";
}

bool WriteOutput(const std::string& path, const std::string& bytes, std::string* error) {
    return WriteWhole(path, bytes, error);
}

Progress::Progress(std::ostream& err, bool enabled, std::string label)
    : err_(err), enabled_(enabled), label_(std::move(label)) {}

Progress::~Progress() {
    // shown_ is still -1 when nothing was drawn, so a disabled or unused bar leaves no empty line
    // behind.
    if (shown_ >= 0) err_ << "\n" << std::flush;
}

void Progress::Show(double done) {
    if (!enabled_) return;
    const int percent = std::clamp(int(done * 100), 0, 100);
    // Redraws only when the whole percentage changes, so however often it is called, a steadily
    // rising value writes at most 101 times.
    if (percent == shown_) return;
    shown_ = percent;
    // Whole-number division rounds down: 45 percent gives 45 * 40 / 100 = 18 marks and 22 dots,
    // and the bar is full only at 100. The clamp above keeps both lengths from going negative.
    const int filled = percent * kProgressWidth / 100;
    err_ << "\r" << label_ << " [" << std::string(std::size_t(filled), '#')
         << std::string(std::size_t(kProgressWidth - filled), '.') << "] " << percent << "%"
         << std::flush;
}

namespace {

// Every subcommand of rdr, in the order of the overview.
const Subcommand kSubcommands[] = {
    {"info", "FILE...          what a render file holds and how long it takes to draw", kInfoHelp,
     Info},
    {"disasm", "FILE           the text form of a render file", kDisasmHelp, Disasm},
    {"asm", "TEXT -o FILE      a render file from its text form", kAsmHelp, Asm},
    {"render", "FILE -o PNG    the picture the saver draws (or its video)", kRenderHelp, Render},
    {"trace", "IMAGE... -o OUT drawings traced from pictures", trace::kTraceHelp, trace::TraceRun},
    {"text", "TEXT -o FILE     handwriting from a Hershey script face", trace::kTextHelp,
     trace::TextRun},
    {"preview", "DRAWING... -o BMP  the preview strip of four drawings", trace::kPreviewHelp,
     trace::PreviewRun},
    {"sheet", "FOLDER -o PNG   a contact sheet of a folder's drawings", trace::kSheetHelp,
     trace::SheetRun},
};

// Built from the table, so a new entry shows up here without further work. The spaces inside each
// synopsis are what line up the descriptions.
std::string Usage() {
    std::string text = "usage: rdr <command> [options]\n\ncommands:\n";
    for (const Subcommand& c : kSubcommands)
        text += std::string("  ") + c.name + " " + c.synopsis + "\n";
    return text + "\n'rdr <command> --help' tells more.\n";
}

} // namespace

int RunRdr(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           bool progress) {
    // Usage goes to err with status 2 when no command was given, but to out with status 0 when it
    // was asked for.
    if (args.empty()) {
        err << Usage();
        return kExitBadArguments;
    }
    const std::string& name = args[0];
    if (name == "--help" || name == "-h" || name == "help") {
        out << Usage();
        return kExitOk;
    }
    const Subcommand* command = nullptr;
    for (const Subcommand& c : kSubcommands)
        if (name == c.name) command = &c;
    if (!command) {
        err << "rdr: unknown command '" << name << "'\n" << Usage();
        return kExitBadArguments;
    }
    // Comes before the subcommand parses anything, so "rdr asm --help" works although the required
    // TEXT and -o are missing.
    if (WantsHelp(args)) {
        out << command->help;
        return kExitOk;
    }
    CliContext cli{out, err, progress};
    try {
        // The only place where BadArguments is caught; a subcommand run by another route would let
        // it escape.
        return command->run(args, cli);
    } catch (const BadArguments& bad) {
        err << "rdr " << name << ": " << bad.message << "\n"
            << "'rdr " << name << " --help' tells more.\n";
        return kExitBadArguments;
    }
}

} // namespace rdr
