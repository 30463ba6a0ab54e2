#include "tools/trace/Trace.h"

#include "tools/trace/TraceHatch.h"
#include "tools/trace/TracePaint.h"
#include "tools/trace/TracePalette.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace trace {

bool ParseStyle(const std::string& name, Style* out) {
    static const std::pair<const char*, Style> kNames[] = {{"colour", Style::Colour},
                                                           {"color", Style::Colour},
                                                           {"pencil", Style::Pencil},
                                                           {"soft", Style::Soft},
                                                           {"line", Style::Line}};
    for (const auto& [n, s] : kNames)
        if (name == n) {
            *out = s;
            return true;
        }
    return false;
}

const char* StyleName(Style style) {
    switch (style) {
    case Style::Colour:
        return "colour";
    case Style::Pencil:
        return "pencil";
    case Style::Soft:
        return "soft";
    case Style::Line:
        return "line";
    }
    return "colour";
}

void TraceSize(int w, int h, const TraceOptions& o, int* outW, int* outH) {
    if (o.width > 0 && o.height > 0) {
        *outW = std::min(o.width, 1024), *outH = std::min(o.height, 1024);
    } else if (o.width > 0) {
        FitSize(w, h, std::min(o.width, 1024), 1024, true, outW, outH);
    } else if (o.height > 0) {
        FitSize(w, h, 1024, std::min(o.height, 1024), true, outW, outH);
    } else {
        FitSize(w, h, kDefaultWidth, kDefaultHeight, true, outW, outH);
    }
}

namespace {

constexpr Rgb kWhite{255, 255, 255};
// A density whose threshold (32767 / density) lies below every value of the brush engine's
// random table: every pixel of the mask is painted.
constexpr int kSolid = 1000;

// The picture at the drawing's size and what is derived from it once.
struct Target {
    int w = 0, h = 0;
    Image rgb;
    Grey luma, smooth;
    Field field, broad; // the edge tangent, in detail and smoothed
    std::unique_ptr<References> refs;
    std::vector<EdgeChain> edges;
    Rgb Colour(int x, int y) const {
        const std::uint8_t* p = rgb.At(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1));
        return {p[0], p[1], p[2]};
    }
};

Grey LumaOf(const Image& im) {
    Grey g(im.width, im.height);
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const std::uint8_t* p = im.At(x, y);
            g.At(x, y) = Luma({p[0], p[1], p[2]});
        }
    return g;
}

Target Prepare(const Image& picture, const TraceOptions& o) {
    Target t;
    TraceSize(picture.width, picture.height, o, &t.w, &t.h);
    t.rgb = Resize(picture, t.w, t.h);
    t.luma = LumaOf(t.rgb);
    const int detail = std::clamp(o.detail, 1, 5);
    t.smooth = Blur(t.luma, 0.6 + 0.35 * (5 - detail));
    // A right hand hatches from lower left to upper right where the picture gives no direction.
    t.field = Field::Of(t.luma, 2.0 + 0.6 * (5 - detail), -45);
    t.broad = Field::Of(t.luma, 7.0, -45);
    t.refs = std::make_unique<References>(t.rgb);
    const double high = 34 - 3 * detail;
    t.edges = EdgeChains(t.smooth, high, high * 0.45, 10 + 3 * (5 - detail));
    return t;
}

// Graphite of a tone, a little cool as a soft lead lays it.
Rgb Graphite(double luma) {
    const int g = std::clamp(int(std::lround(luma)), 0, 255);
    return {g, g, std::min(255, g + 6)};
}

// Seconds to lay `area` pixels edge to edge with the broad pen (with the pen's travel and
// lifts), as the lights on a toned sheet are laid.
double CoverSeconds(double area) {
    return area / (6 * 0.8) / 420 * 1.6;
}
constexpr double kLightShare = 0.9, kLightSpacing = 4.5;
// The cover of areas far from the sheet's colour: how far (luminance, or a channel), how
// close its strokes lie, and the share of the time it may take with the lights.
constexpr double kCoverNeed = 36, kCoverSpacing = 5.5, kCoverMost = 0.8;

// The sheet. Line art is drawn on white. The other styles start from a sheet toned (FillPaper)
// to the colour (graphite: the grey) that most of the picture is near, so that the strokes go
// to what differs from it; the parts lighter than the sheet are laid first, edge to edge (in
// graphite as lights lifted out of a rubbed ground), and a tone is taken only when they fit in
// their share of the time: else the sheet stays white, and no light part is left darker than
// it is.
Rgb Sheet(const Target& t, Style style, double budget) {
    if (style == Style::Line) return kWhite;
    const bool soft = style != Style::Colour;
    std::vector<Weighted> h;
    {
        Image grey = t.rgb;
        if (soft)
            for (std::size_t i = 0; i < grey.rgb.size(); i += 3) {
                const auto v = std::uint8_t(
                    std::lround(Luma({grey.rgb[i], grey.rgb[i + 1], grey.rgb[i + 2]})));
                grey.rgb[i] = grey.rgb[i + 1] = grey.rgb[i + 2] = v;
            }
        h = Histogram(grey);
    }
    std::stable_sort(h.begin(), h.end(),
                     [](const Weighted& a, const Weighted& b) { return a.count > b.count; });
    auto near = [&](Rgb c, double* lighter) {
        long long n = 0, l = 0;
        const double lc = Luma(c);
        for (int y = 0; y < t.h; ++y)
            for (int x = 0; x < t.w; ++x) {
                const Rgb p = t.Colour(x, y);
                const double lp = Luma(p);
                if (soft ? std::abs(lp - lc) <= 12
                         : std::max({std::abs(p.r - c.r), std::abs(p.g - c.g),
                                     std::abs(p.b - c.b)}) <= 18)
                    ++n;
                if (lp > lc + 10) ++l;
            }
        *lighter = double(l);
        return n;
    };
    double lighter = 0;
    long long best = near(kWhite, &lighter);
    Rgb sheet = kWhite;
    for (std::size_t i = 0; i < h.size() && i < 16; ++i) {
        Rgb c = h[i].colour;
        if (soft) c = Graphite(Luma(c));
        const long long n = near(c, &lighter);
        if (n > best && CoverSeconds(lighter) <= kLightShare * budget) best = n, sheet = c;
    }
    return sheet;
}

// The layers of a style, broad to fine; `e` widens every spacing (less time).
std::vector<Layer> Layers(Style style, int detail, double e) {
    const double fine = 1.0 - 0.08 * (detail - 3); // finer detail: narrower layers
    std::vector<Layer> out;
    auto add = [&](double spacing, double sigma, double angle, double width, int lo, int hi,
                   double need, double tolerance, double minLength, double maxLength) {
        Layer l;
        l.spacing = std::max(1.5, spacing * e * fine);
        l.sigma = sigma * fine;
        l.angle = angle;
        l.width = width;
        l.lo = lo, l.hi = hi;
        l.need = need, l.tolerance = tolerance;
        l.minLength = minLength, l.maxLength = maxLength;
        out.push_back(l);
    };
    switch (style) {
    case Style::Colour:
        add(5.5, 3, 0, 6, 8, 15, 12, 70, 30, 400);
        add(5.5, 2, 60, 6, 8, 15, 16, 50, 16, 240);
        add(3.5, 1, 0, 4, 5, 10, 24, 36, 8, 100);
        out[0].broad = out[1].broad = true;
        break;
    case Style::Soft:
        add(6, 4, 0, 7, 10, 15, 10, 50, 30, 400);
        add(5.5, 2.5, 45, 6, 9, 15, 14, 40, 16, 240);
        add(3.5, 1.2, 0, 4, 6, 11, 22, 30, 8, 100);
        out[0].broad = out[1].broad = true;
        for (Layer& l : out)
            l.grey = true;
        break;
    case Style::Pencil:
    case Style::Line: {
        const bool line = style == Style::Line;
        const double need = line ? 40 : 10;
        add(6, 3, 0, 5, 4, 12, need, 60, 30, 400);
        add(6, 2.5, 55, 4, 4, 11, need, 50, 24, 300);
        add(5, 2, -55, 4, 4, 10, need + 4, 40, 20, 200);
        if (!line) add(4, 1, 0, 2, 3, 8, 20, 30, 12, 80);
        out[0].broad = out[1].broad = out[2].broad = true;
        for (Layer& l : out) {
            l.brush = BRUSH_DARKEN;
            l.grey = true;
            l.toneSpread = 0.45;
            l.pressureFromTone = true;
        }
        break;
    }
    }
    return out;
}

// Pressure along a stroke: `lo` at its ends rising to `hi` within a taper, so that the pen
// lands and lifts; points a few pixels apart on whole pixels, and more than 30 of them, so
// that the hand is redrawn less often along the stroke.
std::vector<PenPoint> PenPoints(const Polyline& line, int lo, int hi) {
    std::vector<PenPoint> pts;
    const double total = Length(line);
    const double taper = std::clamp(total / 3, 2.0, 8.0);
    double s = 0;
    const Polyline r = Resample(line, 2.5, 2);
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (i) s += std::hypot(r[i].x - r[i - 1].x, r[i].y - r[i - 1].y);
        const double t = std::clamp(std::min(s, total - s) / taper, 0.0, 1.0);
        const PenPoint p{int(std::floor(r[i].x)), int(std::floor(r[i].y)),
                         int(std::lround(lo + (hi - lo) * std::sin(t * 1.5707963)))};
        if (!pts.empty() && pts.back().x == p.x && pts.back().y == p.y) {
            pts.back().pressure = std::max(pts.back().pressure, p.pressure);
            continue;
        }
        pts.push_back(p);
    }
    // Repeated points draw nothing, but count.
    if (pts.size() >= 2 && pts.size() <= 30) {
        std::vector<PenPoint> padded;
        const std::size_t n = pts.size();
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t copies = (31 * (i + 1)) / n - (31 * i) / n;
            for (std::size_t k = 0; k < std::max<std::size_t>(copies, 1); ++k)
                padded.push_back(pts[i]);
        }
        pts = std::move(padded);
    }
    return pts;
}

// Writes strokes into the drawing in an order in which the hand travels little, and keeps
// count of the replay time.
class Emitter {
  public:
    Emitter(Drawing& d, const TraceOptions& o) : d_(d), o_(o), pace_(d, o.pace) {}

    double Seconds() {
        const auto& commands = d_.Commands();
        for (; fed_ < commands.size(); ++fed_)
            pace_.Add(commands[fed_]);
        return pace_.Seconds();
    }

    // The strokes, until the replay time reaches `until`; answers those that were drawn.
    std::vector<const Stroke*> Strokes(const std::vector<Stroke>& strokes, int brush, int plainSize,
                                       int density, double until = 1e300) {
        std::vector<const Stroke*> drawn;
        if (strokes.empty()) return drawn;
        d_.SetBrush(brush);
        d_.SetDensity(density);
        d_.SetPenSize(o_.pressure ? 0 : plainSize);
        std::vector<Polyline> lines;
        for (const Stroke& s : strokes)
            lines.push_back(s.points);
        for (const Visit& v : TravelOrder(lines, at_)) {
            if (until < 1e300 && Seconds() >= until) break;
            const Stroke& s = strokes[v.index];
            Polyline p = s.points;
            if (v.reversed) std::reverse(p.begin(), p.end());
            d_.SetColor(0, s.colour);
            if (brush == BRUSH_TEXTURE) {
                // Three shades around the stroke's colour that mix back to it.
                auto shade = [&](double k) {
                    return Rgb{std::clamp(int(s.colour.r * k), 0, 255),
                               std::clamp(int(s.colour.g * k), 0, 255),
                               std::clamp(int(s.colour.b * k), 0, 255)};
                };
                d_.SetColor(1, shade(0.86));
                d_.SetColor(2, shade(1.14));
            }
            d_.Stroke(PenPoints(p, s.lo, s.hi));
            at_ = p.back();
            drawn.push_back(&s);
        }
        return drawn;
    }

  private:
    Drawing& d_;
    const TraceOptions& o_;
    PaceModel pace_;
    std::size_t fed_ = 0;
    Pt at_{0, 0};
};

// The strokes that bring most for their time, up to `seconds` of estimated replay time (a
// stroke costs its tick, the pen's lift and fall, and about 420 pixels a second of drawing).
double Cost(const Stroke& s) {
    return 0.25 + Length(s.points) / 420;
}

std::vector<Stroke> Best(std::vector<Stroke> strokes, double seconds) {
    const auto cost = Cost;
    std::stable_sort(strokes.begin(), strokes.end(), [&](const Stroke& a, const Stroke& b) {
        return a.benefit / cost(a) > b.benefit / cost(b);
    });
    double used = 0;
    std::size_t n = 0;
    while (n < strokes.size() && used + cost(strokes[n]) <= seconds)
        used += cost(strokes[n++]);
    strokes.resize(n);
    return strokes;
}

// The plain format's mask for a line width.
int PlainSize(double width) {
    return width >= 6 ? 4 : width >= 4.5 ? 3 : width >= 3 ? 2 : width >= 1.5 ? 1 : 0;
}

// A line cut where it turns by more than 60 degrees: a pen lifts there rather than hook.
std::vector<Polyline> SplitAtCorners(const Polyline& line) {
    std::vector<Polyline> out(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        out.back().push_back(line[i]);
        if (i == 0 || i + 1 >= line.size()) continue;
        const double ax = line[i].x - line[i - 1].x, ay = line[i].y - line[i - 1].y;
        const double bx = line[i + 1].x - line[i].x, by = line[i + 1].y - line[i].y;
        const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
        if (la > 1e-9 && lb > 1e-9 && (ax * bx + ay * by) / (la * lb) < 0.5)
            out.push_back({line[i]});
    }
    return out;
}

// Outlines: the strongest edges up to a total length, pressed harder where the edge is
// stronger, in a deeper shade of the darker side.
std::vector<Stroke> Outlines(const Target& t, Style style, double totalLength) {
    std::vector<const EdgeChain*> chains;
    double strongest = 1;
    const double least = style == Style::Line ? 10 : style == Style::Pencil ? 16 : 20;
    for (const EdgeChain& c : t.edges)
        if (c.strength >= least) {
            chains.push_back(&c);
            strongest = std::max(strongest, c.strength);
        }
    std::stable_sort(chains.begin(), chains.end(), [](const EdgeChain* a, const EdgeChain* b) {
        return a->strength * std::sqrt(double(a->points.size())) >
               b->strength * std::sqrt(double(b->points.size()));
    });
    std::vector<Stroke> out;
    double used = 0;
    for (const EdgeChain* c : chains) {
        std::vector<Polyline> pieces;
        for (const Polyline& part : SplitAtCorners(Simplify(c->points, 1.2)))
            for (Polyline& p : Split(part, 160))
                pieces.push_back(std::move(p));
        for (Polyline piece : pieces) {
            const double len = Length(piece);
            if (len < 8 || used + len > totalLength) continue;
            used += len;
            // The darker side, a little way off the edge; the line is drawn on that side of
            // the edge, so that it does not run into the lighter one.
            double s[3] = {0, 0, 0};
            int n = 0;
            Polyline shifted;
            for (std::size_t i = 0; i < piece.size(); ++i) {
                const Pt a = piece[i > 0 ? i - 1 : i], b = piece[i + 1 < piece.size() ? i + 1 : i];
                const double l = std::hypot(b.x - a.x, b.y - a.y);
                if (l < 1e-9) continue;
                const double nx = -(b.y - a.y) / l, ny = (b.x - a.x) / l;
                const Pt m = piece[i];
                const Rgb p = t.Colour(int(m.x + 3 * nx), int(m.y + 3 * ny));
                const Rgb q = t.Colour(int(m.x - 3 * nx), int(m.y - 3 * ny));
                const bool pDark = Luma(p) < Luma(q);
                const Rgb c2 = pDark ? p : q;
                const double side = pDark ? 2.0 : -2.0;
                shifted.push_back({std::clamp(m.x + side * nx, 1.0, t.w - 2.0),
                                   std::clamp(m.y + side * ny, 1.0, t.h - 2.0)});
                s[0] += c2.r, s[1] += c2.g, s[2] += c2.b, ++n;
            }
            piece = std::move(shifted);
            if (!n) continue;
            const double k = style == Style::Soft ? 0.75 : 0.6;
            Rgb colour{int(s[0] / n * k), int(s[1] / n * k), int(s[2] / n * k)};
            if (style != Style::Colour)
                colour = style == Style::Line ? Rgb{28, 28, 36} : Graphite(Luma(colour));
            Stroke st;
            st.points = std::move(piece);
            st.colour = colour;
            const double weight = std::clamp(c->strength / strongest, 0.0, 1.0);
            st.lo = 2;
            st.benefit = c->strength * len;
            st.hi = int(std::lround((style == Style::Line ? 6 : 4) + 6 * weight));
            out.push_back(std::move(st));
        }
    }
    return out;
}

// The first layer's spacing factor `e` sets how long it takes; the later layers and the
// outlines take the strokes that bring most until their shares of the time are used.
struct Shares {
    double first = 0.85, layers = 0.94, outlines = 0.99;
};

Drawing Build(const Target& t, const TraceOptions& o, double e, double budget,
              double* firstSeconds) {
    Drawing d(o.pressure, t.w, t.h);
    const Rgb sheet = Sheet(t, o.style, budget);
    if (!(sheet == kWhite)) {
        d.SetColor(0, sheet);
        d.FillPaper();
    }
    const Shares shares;
    Painter painter(*t.refs, t.field, t.broad, sheet);
    Emitter emit(d, o);
    const std::vector<Layer> layers = Layers(o.style, std::clamp(o.detail, 1, 5), e);
    // Line art begins with its lines, drawn lightly, and inks them over at the end.
    if (o.style == Style::Line) {
        std::vector<Stroke> sketch = Outlines(t, o.style, budget * 420 * 0.25);
        for (Stroke& s : sketch)
            s.colour = {172, 172, 180}, s.lo = 2, s.hi = 5;
        emit.Strokes(sketch, BRUSH_DARKEN, 0, 3, budget * 0.3);
    }
    // Areas far from the sheet's colour (colour and soft drawings) are covered in their own
    // colour, stroke beside stroke with the broad pen: crossing layers alone would leave the
    // sheet's hue showing between them.
    const bool covers = o.style == Style::Colour || o.style == Style::Soft;
    Layer cover = layers.front();
    cover.brush = BRUSH_SOFT;
    cover.pressureFromTone = false;
    cover.width = 7;
    cover.lo = 12, cover.hi = 15;
    cover.spacing = kCoverSpacing;
    cover.sigma = 2;
    cover.need = kCoverNeed;
    cover.tolerance = 28;
    cover.toneSpread = 0;
    cover.minLength = 8;
    cover.maxLength = 300;
    if (!(sheet == kWhite)) {
        // The lights of a toned sheet, laid first and edge to edge with the broad pen.
        Layer lights = layers.front();
        lights.lighten = true;
        lights.brush = BRUSH_SOFT;
        lights.pressureFromTone = false;
        // The broadest mask has no soft rim: strokes laid close side by side leave no seam.
        lights.width = 7;
        lights.lo = 13, lights.hi = 15;
        // Graphite lifts its lights out closer: its ground shows through any gap as grain.
        lights.spacing = o.style == Style::Pencil ? 3.0 : kLightSpacing;
        // Their colour from the picture barely blurred: a blurred rim would lay a ring
        // darker than the light shape along its edge.
        lights.sigma = 1;
        lights.tolerance = 16;
        lights.toneSpread = 0;
        lights.minLength = 6;
        std::vector<Stroke> strokes = Best(painter.Paint(lights), budget * kLightShare);
        for (const Stroke* s : emit.Strokes(strokes, BRUSH_SOFT, PlainSize(lights.width), kSolid,
                                            budget * kLightShare))
            painter.Lay(s->points, s->colour, BRUSH_SOFT, lights.width);
        // Where the field turns about a point (the middle of a round glow) its strokes leave a
        // hole: short straight ones close it.
        lights.straight = true;
        lights.minLength = 3;
        lights.need *= 2;
        const double until = std::min(budget * kLightShare, emit.Seconds() + budget * 0.03);
        std::vector<Stroke> holes = Best(painter.Paint(lights), until - emit.Seconds());
        for (const Stroke* s :
             emit.Strokes(holes, BRUSH_SOFT, PlainSize(lights.width), kSolid, until))
            painter.Lay(s->points, s->colour, BRUSH_SOFT, lights.width);
    }
    if (covers) {
        // Its share with the lights, and a part of the time at least when the lights took
        // much of it (the lights go first: a light part left on a darker sheet would stay
        // darker than it is).
        const double until = std::min(
            budget * kLightShare, std::max(budget * kCoverMost, emit.Seconds() + budget * 0.25));
        if (emit.Seconds() < until) {
            std::vector<Stroke> strokes = Best(painter.Paint(cover), until - emit.Seconds());
            for (const Stroke* s :
                 emit.Strokes(strokes, BRUSH_SOFT, PlainSize(cover.width), kSolid, until))
                painter.Lay(s->points, s->colour, BRUSH_SOFT, cover.width);
        }
    }
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const Layer& layer = layers[i];
        std::vector<Stroke> strokes = painter.Paint(layer);
        // A textured drawing lays its first, broadest layer with the texture brush.
        const bool textured = i == 0 && o.texture && layer.brush == BRUSH_SOFT;
        // Coloured and soft layers cover what lies below (the sheet's tone does not show
        // through as specks); graphite keeps the grain of the paper.
        const int density = layer.brush == BRUSH_SOFT ? kSolid : 10;
        // The first layer keeps to its share unless its widest spacing cannot; then it takes
        // what brings most, so that the time is met all the same.
        double until = budget * shares.layers;
        if (i == 0) {
            *firstSeconds = emit.Seconds();
            for (const Stroke& st : strokes)
                *firstSeconds += Cost(st);
            strokes = Best(std::move(strokes), budget * shares.first * 1.1);
        }
        if (i > 0) {
            const double left = budget * shares.layers - emit.Seconds();
            strokes = Best(std::move(strokes), left / double(layers.size() - i));
            until = emit.Seconds() + left / double(layers.size() - i);
        }
        for (const Stroke* s : emit.Strokes(strokes, textured ? BRUSH_TEXTURE : layer.brush,
                                            PlainSize(layer.width), density, until))
            painter.Lay(s->points, s->colour, layer.brush, layer.width);
    }
    std::vector<Stroke> lines =
        Best(Outlines(t, o.style, 1e9), budget * shares.outlines - emit.Seconds());
    emit.Strokes(lines, BRUSH_DARKEN, o.style == Style::Line ? 2 : 1, 10, budget * shares.outlines);
    return d;
}

// The palette: a run of neutral greys (the hand's, which 8-bit modes match to this palette,
// and the screen's), every colour the drawing lays (so that the smudge brush knows the bare
// paper again when it reads it back), and the picture's own colours for what the brushes mix.
std::vector<Rgb> MakePalette(const Target& t, const Drawing& d, bool grey) {
    std::vector<Rgb> out;
    for (int g = 0; g < 256; g += 8)
        out.push_back({g, g, g});
    out.push_back({255, 255, 255});
    out.push_back({90, 90, 90});
    std::map<DWORD, long long> laid;
    for (const Drawing::Command& c : d.Commands())
        if (c.opcode == 0) ++laid[c.value & 0xFFFFFF];
    std::vector<std::pair<long long, DWORD>> byUse;
    for (const auto& [v, n] : laid)
        byUse.push_back({-n, v});
    std::stable_sort(byUse.begin(), byUse.end());
    for (const auto& [n, v] : byUse) {
        if (out.size() >= 200) break;
        const Rgb c{int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)};
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
    std::vector<Weighted> h;
    if (grey) {
        for (int g = 0; g < 256; g += 2)
            h.push_back({{g, g, std::min(255, g + 6)}, 1});
    } else {
        h = Histogram(t.rgb);
    }
    for (const Rgb& c : MedianCut(h, 256 - int(out.size())))
        out.push_back(c);
    return out;
}

} // namespace

Drawing Trace(const Image& picture, const TraceOptions& o) {
    const Target t = Prepare(picture, o);
    const double budget = std::max(o.seconds, 5.0);
    const Shares shares;
    // The first layer's spacing factor: wider hatching takes less time. Its time falls as the
    // factor grows, so halving the interval on a log scale finds the one that fits its share.
    double lo = std::log(0.6), hi = std::log(5.0);
    auto fits = [&](double logE) {
        double first = 0;
        Build(t, o, std::exp(logE), budget, &first);
        return first <= budget * shares.first;
    };
    if (fits(lo)) {
        hi = lo;
    } else {
        for (int i = 0; i < 7; ++i) {
            const double mid = (lo + hi) / 2;
            (fits(mid) ? hi : lo) = mid;
        }
    }
    double first = 0;
    Drawing d = Build(t, o, std::exp(hi), budget, &first);
    d.SetPalette(MakePalette(t, d, o.style != Style::Colour));
    // Colours that found no entry of their own are laid as their nearest entry, so that what
    // is read back from the paper is always what was laid.
    std::vector<Lab> entries;
    for (const Rgb& c : d.Palette())
        entries.push_back(ToLab(c));
    d.MapColours([&](Rgb c) { return d.Palette()[std::size_t(Nearest(entries, ToLab(c)))]; });
    return d;
}

} // namespace trace
