// Info.cpp - the report of `rdr info`.
#include "tools/Info.h"

#include <array>
#include <cstdio>

namespace rdr {
namespace {

// Commands by opcode, then every other opcode.
const char* CountName(std::size_t k) {
    return k < kOpcodeCount ? kCommandNames[k] : "other";
}

// Works through a 512-byte buffer, so a result longer than 511 characters is cut. File names and
// warning messages are joined to the result with + for that reason. A std::string must be passed
// as c_str(), since the arguments go on to a C variadic function.
std::string Format(const char* fmt, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

// These strings are the "kind" values of the JSON report, so renaming one changes what scripts
// see. With no default in the switch, a compiler that checks enum switches can point out a kind
// that has no name.
const char* KindName(WarningKind k) {
    switch (k) {
    case WarningKind::UnknownFormat:
        return "unknown-format";
    case WarningKind::CutFile:
        return "cut-file";
    case WarningKind::CutStroke:
        return "cut-stroke";
    case WarningKind::CoordinateAbove1024:
        return "coordinate-above-1024";
    case WarningKind::UnknownOpcode:
        return "unknown-opcode";
    case WarningKind::PenSizeClamped:
        return "pen-size-clamped";
    case WarningKind::DensityZero:
        return "density-zero";
    case WarningKind::DensityOne:
        return "density-one";
    case WarningKind::SlotIgnored:
        return "slot-ignored";
    case WarningKind::BrushPaintsNothing:
        return "brush-paints-nothing";
    case WarningKind::PlainPressureBits:
        return "plain-pressure-bits";
    case WarningKind::UnsetTextureColour:
        return "unset-texture-colour";
    }
    return "other";
}

std::string Json(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        // Where char is signed, a byte from 0x80 up would be negative, pass the test below 0x20
        // and be escaped like a control character.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += Format("\\u%04x", unsigned(u));
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string FormatText(const Summary& s) {
    if (!s.hasPreamble) return "none (the file ends before its format word)";
    return Format("%s (0x%04X)", FormatName(s.formatWord), unsigned(s.formatWord));
}

} // namespace

// The result holds nothing but numbers and 'x', so ReportJson puts it between quotes without going
// through Json.
std::string ModeText(const Mode& m) {
    return Format("%dx%dx%d", m.width, m.height, m.bits);
}

// Works in whole numbers, so nothing is rounded up into the next second: 59999 gives "59.999 s"
// and 62345 gives "1 min 2.345 s". The zero padding matters too, as 5 ms must read "0.005 s".
std::string DurationText(std::uint64_t ms) {
    const auto seconds = (unsigned long long)(ms / 1000), millis = (unsigned long long)(ms % 1000);
    if (seconds < 60) return Format("%llu.%03llu s", seconds, millis);
    return Format("%llu min %llu.%03llu s", seconds / 60, seconds % 60, millis);
}

std::string ReportText(const Report& r) {
    const Summary& s = r.summary;
    std::string out = r.file + "\n";
    auto line = [&](const char* label, const std::string& text) {
        out += Format("  %-10s ", label) + text + "\n";
    };
    line("size", Format("%zu bytes", s.fileSize));
    line("format", FormatText(s));
    if (s.hasHeader) line("picture", Format("%d x %d", s.width, s.height));
    if (s.hasPalette)
        line("palette",
             Format("version 0x%04X, %u entries, %d distinct colours", unsigned(s.paletteVersion),
                    unsigned(s.paletteEntries), s.distinctColours));
    if (s.hasPalette) {
        std::string counts = Format("%zu", s.Commands());
        for (std::size_t i = 0; i < s.counts.size(); ++i)
            counts += Format("%s %s %zu", i ? "," : ":", CountName(i), s.counts[i]);
        line("commands", counts);
        line("strokes",
             Format("%zu with %zu points (%zu segments)", s.strokes, s.points, s.segments));
        line("pen box", s.hasBox ? Format("%d,%d to %d,%d", s.left, s.top, s.right, s.bottom)
                                 : std::string("none (no segment is drawn)"));
    }
    if (r.timing) {
        const Timing& t = *r.timing;
        line("time",
             DurationText(t.ms) +
                 Format(" at speed %d, hand speed %d in %s with the hand %s (%llu ticks, "
                        "%llu frames)",
                        t.options.speed, t.options.handSpeed, ModeText(t.options.mode).c_str(),
                        t.options.showHand ? "shown" : "hidden", (unsigned long long)t.ticks,
                        (unsigned long long)t.frames));
    }
    if (!r.error.empty()) line("error", r.error);
    if (!s.warnings.empty()) {
        // One line per kind, in the order of their first warnings, and how many more there are.
        std::array<bool, kWarningKinds> shown{};
        line("warnings", Format("%zu", s.Warnings()));
        for (const Warning& w : s.warnings) {
            const std::size_t k = std::size_t(w.kind);
            if (shown[k]) continue;
            shown[k] = true;
            out += Format("    offset %zu: ", w.offset) + w.message;
            if (s.warningCounts[k] > 1)
                out += Format(" (and %zu more like it)", s.warningCounts[k] - 1);
            out += "\n";
        }
    }
    return out;
}

std::string ReportJson(const std::vector<Report>& reports) {
    std::string out = "[";
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Report& r = reports[i];
        const Summary& s = r.summary;
        out += i ? ",\n " : "";
        out += "{\"file\": " + Json(r.file) + Format(", \"size\": %zu", s.fileSize);
        out += ", \"format\": ";
        out += s.hasPreamble ? Json(FormatName(s.formatWord)) +
                                   Format(", \"formatWord\": %u", unsigned(s.formatWord))
                             : std::string("null");
        if (s.hasHeader) out += Format(", \"width\": %d, \"height\": %d", s.width, s.height);
        if (s.hasPalette) {
            out +=
                Format(", \"palette\": {\"version\": %u, \"entries\": %u, \"distinctColours\": "
                       "%d}",
                       unsigned(s.paletteVersion), unsigned(s.paletteEntries), s.distinctColours);
            out += Format(", \"commands\": {\"total\": %zu", s.Commands());
            for (std::size_t k = 0; k < s.counts.size(); ++k)
                out += Format(", \"%s\": %zu", CountName(k), s.counts[k]);
            out += Format("}, \"strokes\": %zu, \"points\": %zu, \"segments\": %zu", s.strokes,
                          s.points, s.segments);
            out += ", \"penBox\": ";
            out += s.hasBox ? Format("{\"left\": %d, \"top\": %d, \"right\": %d, \"bottom\": %d}",
                                     s.left, s.top, s.right, s.bottom)
                            : std::string("null");
        }
        if (r.timing) {
            const Timing& t = *r.timing;
            out +=
                Format(", \"time\": {\"ms\": %llu, \"seconds\": %.3f, \"ticks\": %llu, "
                       "\"frames\": %llu, \"speed\": %d, \"handSpeed\": %d, \"mode\": \"%s\", "
                       "\"hand\": %s}",
                       (unsigned long long)t.ms, double(t.ms) / 1000, (unsigned long long)t.ticks,
                       (unsigned long long)t.frames, t.options.speed, t.options.handSpeed,
                       ModeText(t.options.mode).c_str(), t.options.showHand ? "true" : "false");
        }
        if (!r.error.empty()) out += ", \"error\": " + Json(r.error);
        out += ", \"warnings\": [";
        for (std::size_t k = 0; k < s.warnings.size(); ++k) {
            const Warning& w = s.warnings[k];
            out += k ? ", " : "";
            out += Format("{\"kind\": \"%s\", \"offset\": %zu, \"message\": ", KindName(w.kind),
                          w.offset) +
                   Json(w.message) + "}";
        }
        out += "]";
        if (s.Warnings() > s.warnings.size())
            out += Format(", \"warningsNotListed\": %zu", s.Warnings() - s.warnings.size());
        out += "}";
    }
    return out + "]\n";
}

} // namespace rdr
