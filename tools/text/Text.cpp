#include "tools/text/Text.h"

#include "tools/text/TextFont.h"
#include "tools/trace/Trace.h"
#include "tools/trace/TracePalette.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trace {

namespace {

// Capital height of the Hershey faces in font units (from the top of a capital to the baseline).
constexpr double kCapUnits = 21;

// The run of greys of the grey hand images (resources/214 to 217, scripts/make-artwork.py).
constexpr int kHandGreyFirst = 24, kHandGreyLast = 248, kHandGreyStep = 8;

// Pressure along a written stroke: heavier going down, lighter going up, eased at both ends.
std::vector<PenPoint> Written(const Polyline& line, double weight) {
    std::vector<PenPoint> out;
    const double total = Length(line);
    double s = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        double down = 0.5;
        if (i > 0) {
            const double dx = line[i].x - line[i - 1].x, dy = line[i].y - line[i - 1].y;
            const double len = std::hypot(dx, dy);
            s += len;
            if (len > 1e-9) down = std::max(0.0, dy / len);
        }
        const double ease = std::clamp(std::min(s, total - s) / 8.0, 0.0, 1.0);
        const double p = (3 + ease * (3 + 4 * down)) * weight;
        out.push_back({int(std::lround(line[i].x)), int(std::lround(line[i].y)),
                       std::clamp(int(std::lround(p)), 1, 15)});
    }
    return out;
}

std::string Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string Utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

std::string MissingText(char32_t c) {
    if (c == kNotUtf8) return "the text holds bytes that are not UTF-8: left out";
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
    const bool printable = c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0);
    return std::string("the font has no ") + (printable ? "'" + Utf8(c) + "' " : "") + "(" + code +
           "): left out";
}

Rgb Mix(Rgb a, Rgb b, double t) {
    return {int(std::lround(a.r + (b.r - a.r) * t)), int(std::lround(a.g + (b.g - a.g) * t)),
            int(std::lround(a.b + (b.b - a.b) * t))};
}

} // namespace

std::string MakeText(const std::string& text, const TextOptions& o, Drawing* out,
                     std::vector<std::string>* warnings) {
    Font font;
    if (std::string problem = LoadFont(o.font, &font); !problem.empty())
        return o.font + ": " + problem;
    std::vector<char32_t> missing;
    const std::vector<Polyline> strokes = LayOut(font, Unescaped(text), 40, &missing);
    if (warnings)
        for (const char32_t c : missing)
            warnings->push_back(MissingText(c));
    if (strokes.empty()) return "the text has no letters that the font can write";
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const Polyline& s : strokes)
        for (const Pt& p : s) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
    const int w = std::clamp(o.width, 16, 1024), h = std::clamp(o.height, 16, 1024);
    const int margin = std::clamp(o.margin, 0, std::min(w, h) / 4);
    const bool sketch = !o.sketch.empty();
    const int sketchHeight = sketch ? int(h * std::clamp(o.sketchShare, 0.1, 0.8)) : 0;
    // The box the text goes into; the pen's widest mask reaches 3 pixels past a point.
    const double boxW = w - 2 * margin - 6, boxH = h - sketchHeight - 2 * margin - 6;
    if (boxW <= 0 || boxH <= 0) return "the picture is too small for the text";
    double scale = std::min(boxW / std::max(x1 - x0, 1.0), boxH / std::max(y1 - y0, 1.0));
    if (o.letterHeight > 0) scale = std::min(scale, o.letterHeight / kCapUnits);
    const double offX = w / 2.0 - (x0 + x1) / 2 * scale;
    const double offY = margin + 3 + boxH / 2 - (y0 + y1) / 2 * scale;

    Drawing d(true, w, h);
    std::vector<Rgb> palette = {{255, 255, 255}, {0, 0, 0}, {90, 90, 90}};
    // The grey hand images use exactly these greys; in 8-bit modes they are matched to this
    // palette, and without the run the hand would take the sketch's colours.
    for (int g = kHandGreyFirst; g <= kHandGreyLast; g += kHandGreyStep)
        palette.push_back({g, g, g});
    for (int i = 0; i < 24; ++i)
        palette.push_back(Mix(o.ink, {255, 255, 255}, i / 24.0));
    // The sketch goes first: a traced picture begins by toning the whole sheet, which would
    // cover the text.
    if (sketch) {
        Image picture;
        if (std::string problem = LoadImage(o.sketch, &picture); !problem.empty())
            return o.sketch + ": " + problem;
        TraceOptions t;
        t.style = o.sketchStyle;
        FitSize(picture.width, picture.height, w - 2 * margin, sketchHeight - margin, true,
                &t.width, &t.height);
        t.seconds = o.sketchSeconds;
        const Drawing art = Trace(picture, t);
        d.Append(art, (w - art.Width()) / 2, h - margin - art.Height());
        for (const Rgb& c : art.Palette())
            if (palette.size() < 256 &&
                std::find(palette.begin(), palette.end(), c) == palette.end())
                palette.push_back(c);
    }
    d.SetColor(0, o.ink);
    d.SetBrush(BRUSH_SOFT);
    d.SetPenSize(0);
    d.SetDensity(10);
    // Larger letters take a broader pen.
    const double weight = std::clamp(0.75 + scale * 0.12, 0.8, 1.4);
    for (const Polyline& s : strokes) {
        Polyline placed;
        for (const Pt& p : s)
            placed.push_back({p.x * scale + offX, p.y * scale + offY});
        d.Stroke(Written(Resample(placed, 3, 31), weight));
    }
    d.SetPalette(palette);
    *out = std::move(d);
    return {};
}

} // namespace trace
