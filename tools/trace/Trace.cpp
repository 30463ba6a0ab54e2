#include "tools/trace/Trace.h"

#include "tools/trace/TraceHatch.h"
#include "tools/trace/TracePaint.h"
#include "tools/trace/TracePalette.h"
#include "tools/trace/TraceScore.h"
#include "tools/trace/TraceSim.h"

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

double LikenessGoal(Style style) {
    return style == Style::Pencil ? 0.6 : style == Style::Line ? 0 : 0.75;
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

// The picture at the drawing's size against the paper the drawing leaves on a true-colour
// screen, as rdr trace --score compares them at a quarter of each side.
double QuarterLikeness(const Image& picture, const Drawing& d) {
    SimPaper sim(d);
    sim.Update(d);
    const Image rgb = picture.width == d.Width() && picture.height == d.Height()
                          ? picture
                          : Resize(picture, d.Width(), d.Height());
    const int pw = std::max(d.Width() - 1, 1), ph = std::max(d.Height() - 1, 1);
    Image a(pw, ph), b(pw, ph);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            std::copy_n(rgb.At(x, y), 3, a.At(x, y));
            std::copy_n(sim.Paper().At(x, y), 3, b.At(x, y));
        }
    const int qw = std::max(1, d.Width() / 4), qh = std::max(1, d.Height() / 4);
    return Ssim(LumaImage(Resize(a, qw, qh)), LumaImage(Resize(b, qw, qh)));
}

namespace {

constexpr Rgb kWhite{255, 255, 255};
// A density whose threshold (32767 / density) lies below every value of the brush engine's
// random table: every pixel of the mask is painted.
constexpr int kSolid = 1000;

// A part of the picture of one colour, and the runs that cover it.
struct Part {
    Rgb colour;
    std::vector<Stroke> runs;
};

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
constexpr double kWhiteEnough = 236;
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
    // A sheet toned barely off white would only have the white parts laid back on it, as rims
    // whiter than the sheet round every shape: it stays white.
    if (Luma(sheet) >= kWhiteEnough) return kWhite;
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
    return pts;
}

// Repeated points draw nothing, but count.
std::vector<PenPoint> Padded(std::vector<PenPoint> pts) {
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

// The pen points cut where, within a few pixels of travel, the line would turn by more than a
// right angle (once on whole pixels, a stroke steered along a tone can): the pen lifts there.
std::vector<std::vector<PenPoint>> CutAtReversals(const std::vector<PenPoint>& pts) {
    std::vector<std::vector<PenPoint>> out(1);
    std::size_t start = 0;
    for (std::size_t j = 0; j < pts.size(); ++j) {
        out.back().push_back(pts[j]);
        if (j + 1 >= pts.size()) break;
        // Would the segment j -> j + 1 reverse one that began within 6 pixels before it?
        const double bx = pts[j + 1].x - pts[j].x, by = pts[j + 1].y - pts[j].y;
        double travelled = 0;
        bool reverses = false;
        for (std::size_t i = j; i-- > start;) {
            const double ax = pts[i + 1].x - pts[i].x, ay = pts[i + 1].y - pts[i].y;
            travelled += std::hypot(ax, ay);
            if (ax * bx + ay * by < 0) reverses = true;
            if (travelled > 6) break;
        }
        if (reverses) {
            out.push_back({pts[j]});
            start = j;
        }
    }
    std::erase_if(out, [](const std::vector<PenPoint>& p) { return p.size() < 2; });
    return out;
}

// Whether pen points turn by more than a right angle within a few pixels of travel, as
// CutAtReversals finds it.
bool TurnsBack(const std::vector<PenPoint>& pts) {
    for (std::size_t j = 0; j + 1 < pts.size(); ++j) {
        const double bx = pts[j + 1].x - pts[j].x, by = pts[j + 1].y - pts[j].y;
        double travelled = 0;
        for (std::size_t i = j; i-- > 0;) {
            const double ax = pts[i + 1].x - pts[i].x, ay = pts[i + 1].y - pts[i].y;
            travelled += std::hypot(ax, ay);
            if (ax * bx + ay * by < 0) return true;
            if (travelled > 6) break;
        }
    }
    return false;
}

// Runs of one colour that lie side by side are drawn as one stroke: the pen goes on from the
// end of one into the next without lifting, round a half circle into a run that goes back
// beside it, or along a curve that leaves the one and enters the other in their own directions.
// Every stroke costs a tick and the pen's lift and fall, the time of some 80 pixels of drawing,
// so a part is covered in a few long strokes rather than many short ones.
struct Links {
    const Colours* look = nullptr; // the picture, barely blurred
    int w = 0, h = 0;
    bool pressure = true;
    static constexpr double kGap = 40;  // the farthest a stroke's end is led into the next
    static constexpr double kSame = 5;  // how far (a channel) the colours of linked strokes lie
    static constexpr double kTone = 14; // beneath a link, the stroke's tone: pressed as it is
    // Elsewhere a link is a hairline, and it crosses no part lighter than the stroke by more than
    // this (the lighter parts are laid after the darker ones and cover it).
    static constexpr double kLighter = 60;

    // The direction of travel at the last point (`fromBack`) or the first, over about 4 pixels.
    static void Heading(const std::vector<PenPoint>& p, bool fromBack, double* dx, double* dy) {
        const std::size_t n = p.size();
        const PenPoint& e = fromBack ? p[n - 1] : p[0];
        for (std::size_t k = 1; k < n; ++k) {
            const PenPoint& q = fromBack ? p[n - 1 - k] : p[k];
            const double l = std::hypot(e.x - q.x, e.y - q.y);
            if (l >= 4 || k + 1 == n) {
                if (l < 1e-9) break;
                *dx = (fromBack ? e.x - q.x : q.x - e.x) / l;
                *dy = (fromBack ? e.y - q.y : q.y - e.y) / l;
                return;
            }
        }
        *dx = 0, *dy = 0;
    }

    // The points between the end of `chain` and the start of `next`, or false when no way may
    // join them; the ends of the two may be cut back first (by `dropChain` and `dropNext`
    // points) so that the way turns round within the part they cover.
    bool Join(const std::vector<PenPoint>& chain, const std::vector<PenPoint>& next, Rgb colour,
              std::vector<PenPoint>* out, std::size_t* dropChain, std::size_t* dropNext) const {
        if (!look || chain.size() < 2 || next.size() < 2) return false;
        const std::size_t keep = 60;
        const std::vector<PenPoint> tail(chain.end() - std::ptrdiff_t(std::min(keep, chain.size())),
                                         chain.end());
        const std::vector<PenPoint> head(
            next.begin(), next.begin() + std::ptrdiff_t(std::min(keep, next.size())));
        // Going back the other way beside it, the longer of the two is cut back to where the
        // other ends, so that the pen turns round within the part they cover.
        double ax = 0, ay = 0, bx = 0, by = 0;
        Heading(tail, true, &ax, &ay);
        Heading(head, false, &bx, &by);
        double along = 0;
        if (ax * bx + ay * by < -0.5)
            along = (head[0].x - tail.back().x) * ax + (head[0].y - tail.back().y) * ay;
        if (std::abs(along) > 40) return false;
        // What is cut back is never drawn: the way round is first sought without cutting.
        for (const double back : {-1.0, 0.0, 3.0, 6.0, 9.0}) {
            const double cutChain = back < 0 ? 0 : back + std::max(0.0, -along),
                         cutNext = back < 0 ? 0 : back + std::max(0.0, along);
            // Points go from the end while the way they leave is shorter than the cut.
            std::size_t dc = 0, dn = 0;
            for (double l = 0; cutChain > 0 && dc + 3 < tail.size(); ++dc) {
                const PenPoint &p = tail[tail.size() - 1 - dc], &q = tail[tail.size() - 2 - dc];
                l += std::hypot(p.x - q.x, p.y - q.y);
                if (l > cutChain) break;
            }
            for (double l = 0; cutNext > 0 && dn + 3 < head.size(); ++dn) {
                l += std::hypot(head[dn + 1].x - head[dn].x, head[dn + 1].y - head[dn].y);
                if (l > cutNext) break;
            }
            const std::vector<PenPoint> t(tail.begin(), tail.end() - std::ptrdiff_t(dc));
            const std::vector<PenPoint> n(head.begin() + std::ptrdiff_t(dn), head.end());
            if (JoinAt(t, n, colour, out)) {
                *dropChain = dc, *dropNext = dn;
                return true;
            }
        }
        return false;
    }

    // The way itself, from the last point of `chain` to the first of `next`: a half circle
    // between strokes that go back beside each other, else a curve along both directions.
    bool JoinAt(const std::vector<PenPoint>& chain, const std::vector<PenPoint>& next, Rgb colour,
                std::vector<PenPoint>* out) const {
        if (chain.size() < 2 || next.size() < 2) return false;
        const PenPoint a = chain.back(), b = next.front();
        const double gap = std::hypot(b.x - a.x, b.y - a.y);
        if (gap > kGap) return false;
        double ax = 0, ay = 0, bx = 0, by = 0;
        Heading(chain, true, &ax, &ay);
        Heading(next, false, &bx, &by);
        if ((ax == 0 && ay == 0) || (bx == 0 && by == 0)) return false;
        const double tone = Luma(colour);
        const int hard = a.pressure;
        // The pen's way near the join, to test it for turns.
        std::vector<PenPoint> before, after;
        {
            double l = 0;
            std::size_t k = chain.size() - 1;
            while (k > 0 && l < 10)
                l += std::hypot(chain[k].x - chain[k - 1].x, chain[k].y - chain[k - 1].y), --k;
            before.assign(chain.begin() + std::ptrdiff_t(k), chain.end());
            l = 0;
            k = 0;
            while (k + 1 < next.size() && l < 10)
                l += std::hypot(next[k + 1].x - next[k].x, next[k + 1].y - next[k].y), ++k;
            after.assign(next.begin(), next.begin() + std::ptrdiff_t(k + 1));
        }
        // A point of the way under the pen: its pressure from the picture beneath, or false
        // where the way may not go.
        auto under = [&](double x, double y, std::vector<PenPoint>* link) {
            const PenPoint p{int(std::lround(x)), int(std::lround(y)), 0};
            if (p.x < 1 || p.y < 1 || p.x > w - 2 || p.y > h - 2) return false;
            const Rgb c = look->At(p.x, p.y);
            const double d = Luma(c) - tone;
            const double channel = std::max(
                {std::abs(c.r - colour.r), std::abs(c.g - colour.g), std::abs(c.b - colour.b)});
            if (d > kLighter) return false;
            const bool alike = std::abs(d) <= kTone && channel <= 2 * kTone;
            if (!pressure && !alike) return false;
            if (!link->empty() && link->back().x == p.x && link->back().y == p.y) return true;
            link->push_back({p.x, p.y, alike ? hard : 0});
            return true;
        };
        auto fits = [&](std::vector<PenPoint>& link) {
            std::vector<PenPoint> way = before;
            way.insert(way.end(), link.begin(), link.end());
            way.insert(way.end(), after.begin(), after.end());
            if (TurnsBack(way)) return false;
            *out = std::move(link);
            return true;
        };
        if (ax * bx + ay * by < -0.5) {
            // Back the other way: straight on as far as the other lies ahead, round a half
            // circle across, and straight on again as far as it lies behind.
            const double along = (b.x - a.x) * ax + (b.y - a.y) * ay;
            const double across = (b.x - a.x) * -ay + (b.y - a.y) * ax;
            const double r = std::abs(across) / 2;
            if (r >= 4.5) {
                const double side = across < 0 ? -1 : 1;
                std::vector<PenPoint> link;
                bool ok = true;
                const double ahead = std::max(along, 0.0), back = std::max(-along, 0.0);
                for (double s = 2; s < ahead && ok; s += 2.5)
                    ok = under(a.x + ax * s, a.y + ay * s, &link);
                // The circle's centre, beside the end of the straight part.
                const double sx = a.x + ax * ahead, sy = a.y + ay * ahead;
                const double cx = sx - ay * side * r, cy = sy + ax * side * r;
                const int steps = std::max(3, int(std::ceil(3.14159265 * r / 2.5)));
                for (int i = 1; i < steps && ok; ++i) {
                    const double q = 3.14159265 * i / steps;
                    const double ox = ay * side * r, oy = -ax * side * r; // start minus centre
                    const double px = ox * std::cos(q) + ax * r * std::sin(q);
                    const double py = oy * std::cos(q) + ay * r * std::sin(q);
                    ok = under(cx + px, cy + py, &link);
                }
                const double ex = sx - 2 * ay * side * r, ey = sy + 2 * ax * side * r;
                for (double s = 0; s < back - 1 && ok; s += 2.5)
                    ok = under(ex - ax * s, ey - ay * s, &link);
                if (ok && fits(link)) return true;
            }
        }
        for (const double reach : {0.45 * gap, 6.0, 9.0, 13.0}) {
            const double k = std::max(reach, 2.0);
            const double p1x = a.x + ax * k, p1y = a.y + ay * k;
            const double p2x = b.x - bx * k, p2y = b.y - by * k;
            const double approx = gap + 2 * k;
            const int n = std::max(2, int(std::ceil(approx / 2.5)));
            std::vector<PenPoint> link;
            bool ok = true;
            for (int i = 1; i < n && ok; ++i) {
                const double t = double(i) / n, u = 1 - t;
                const double x =
                    u * u * u * a.x + 3 * u * u * t * p1x + 3 * u * t * t * p2x + t * t * t * b.x;
                const double y =
                    u * u * u * a.y + 3 * u * u * t * p1y + 3 * u * t * t * p2y + t * t * t * b.y;
                ok = under(x, y, &link);
            }
            if (ok && fits(link)) return true;
        }
        return false;
    }
};

// Writes strokes into the drawing in an order in which the hand travels little, strokes of a
// colour that follow one another close by drawn as one, and keeps count of the replay time.
class Emitter {
  public:
    Emitter(Drawing& d, const TraceOptions& o, const Colours* look = nullptr)
        : d_(d), o_(o), pace_(d, o.pace) {
        links_.look = look;
        links_.w = d.Width(), links_.h = d.Height();
        links_.pressure = d.Pressure();
    }

    // Whether the strokes given are runs side by side, to be drawn as few strokes as they can.
    void LinkRuns(bool runs) { runs_ = runs; }

    double Seconds() {
        const auto& commands = d_.Commands();
        for (; fed_ < commands.size(); ++fed_)
            pace_.Add(commands[fed_]);
        if (!open_) return pace_.Seconds();
        // With the stroke being drawn as it stands.
        PaceModel pace = pace_;
        for (const std::vector<PenPoint>& piece : CutAtReversals(chain_)) {
            Drawing::Command c;
            c.opcode = 2;
            c.points = Padded(piece);
            pace.Add(c);
        }
        return pace.Seconds();
    }

    // The strokes, until the replay time reaches `until`; answers those that were drawn.
    std::vector<const Stroke*> Strokes(const std::vector<Stroke>& strokes, int brush, int plainSize,
                                       int density, double until = 1e300) {
        std::vector<const Stroke*> drawn;
        if (strokes.empty()) return drawn;
        d_.SetBrush(brush);
        d_.SetDensity(density);
        d_.SetPenSize(o_.pressure ? 0 : plainSize);
        brush_ = brush;
        std::vector<char> done(strokes.size(), 0);
        auto points = [&](std::size_t i, bool reversed) {
            Polyline p = strokes[i].points;
            if (reversed) std::reverse(p.begin(), p.end());
            return PenPoints(p, strokes[i].lo, strokes[i].hi);
        };
        for (std::size_t count = 0; count < strokes.size(); ++count) {
            if (until < 1e300 && Seconds() >= until) break;
            // The nearest end of a stroke not drawn yet, and the nearest few that the stroke
            // being drawn can go on into.
            std::size_t best = strokes.size();
            bool bestReversed = false;
            double bestD = 1e300;
            std::vector<std::pair<double, std::pair<std::size_t, bool>>> near;
            for (std::size_t j = 0; j < strokes.size(); ++j) {
                if (done[j] || strokes[j].points.empty()) continue;
                for (const bool reversed : {false, true}) {
                    const Pt e = reversed ? strokes[j].points.back() : strokes[j].points.front();
                    const double dd = std::hypot(e.x - at_.x, e.y - at_.y);
                    if (dd < bestD) bestD = dd, best = j, bestReversed = reversed;
                    if (runs_ && open_ && dd <= Links::kGap + 2 && Alike(strokes[j].colour))
                        near.push_back({dd, {j, reversed}});
                }
            }
            if (best == strokes.size()) break;
            std::stable_sort(near.begin(), near.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
            bool joined = false;
            for (std::size_t k = 0; k < near.size() && k < 12 && !joined; ++k) {
                const auto [j, reversed] = near[k].second;
                std::vector<PenPoint> pts = points(j, reversed), link;
                std::size_t dropChain = 0, dropNext = 0;
                if (!links_.Join(chain_, pts, Mean(), &link, &dropChain, &dropNext)) continue;
                chain_.resize(chain_.size() - dropChain);
                chain_.insert(chain_.end(), link.begin(), link.end());
                chain_.insert(chain_.end(), pts.begin() + std::ptrdiff_t(dropNext), pts.end());
                Take(strokes[j]);
                done[j] = 1;
                at_ = reversed ? strokes[j].points.front() : strokes[j].points.back();
                drawn.push_back(&strokes[j]);
                joined = true;
            }
            if (joined) continue;
            Flush();
            chain_ = points(best, bestReversed);
            open_ = true;
            sum_[0] = sum_[1] = sum_[2] = weight_ = 0;
            members_ = 0;
            Take(strokes[best]);
            done[best] = 1;
            at_ = bestReversed ? strokes[best].points.front() : strokes[best].points.back();
            drawn.push_back(&strokes[best]);
        }
        Flush();
        return drawn;
    }

  private:
    // The colour of the stroke being drawn: its parts' colours, by their length.
    Rgb Mean() const {
        const double w = std::max(weight_, 1e-9);
        return {int(std::lround(sum_[0] / w)), int(std::lround(sum_[1] / w)),
                int(std::lround(sum_[2] / w))};
    }
    bool Alike(Rgb c) const {
        const Rgb m = Mean();
        return std::max({std::abs(c.r - m.r), std::abs(c.g - m.g), std::abs(c.b - m.b)}) <=
               Links::kSame;
    }
    void Take(const Stroke& s) {
        if (members_++ == 0) first_ = s.colour;
        const double l = std::max(Length(s.points), 1.0);
        sum_[0] += s.colour.r * l, sum_[1] += s.colour.g * l, sum_[2] += s.colour.b * l;
        weight_ += l;
    }
    void Flush() {
        if (!open_) return;
        open_ = false;
        // A stroke alone keeps its colour; the runs drawn as one take the mean of theirs, and
        // graphite keeps its cool grey.
        Rgb colour = members_ == 1 ? first_ : Mean();
        if (members_ > 1 && colour.r == colour.g &&
            std::abs(colour.b - std::min(255, colour.g + 6)) <= 1)
            colour.b = std::min(255, colour.g + 6);
        d_.SetColor(0, colour);
        if (brush_ == BRUSH_TEXTURE) {
            // Three shades around the stroke's colour that mix back to it.
            auto shade = [&](double k) {
                return Rgb{std::clamp(int(colour.r * k), 0, 255),
                           std::clamp(int(colour.g * k), 0, 255),
                           std::clamp(int(colour.b * k), 0, 255)};
            };
            d_.SetColor(1, shade(0.86));
            d_.SetColor(2, shade(1.14));
        }
        for (std::vector<PenPoint>& piece : CutAtReversals(chain_))
            d_.Stroke(Padded(std::move(piece)));
        chain_.clear();
    }

    Drawing& d_;
    const TraceOptions& o_;
    PaceModel pace_;
    std::size_t fed_ = 0;
    Pt at_{0, 0};
    Links links_;
    bool runs_ = false;
    int brush_ = BRUSH_SOFT;
    bool open_ = false;
    std::vector<PenPoint> chain_;
    double sum_[3] = {0, 0, 0}, weight_ = 0;
    int members_ = 0;
    Rgb first_;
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

// As Best, but a stroke that would mostly go over the ones taken before it is left out: the
// candidates of a round may lie close together, and the round takes few of them.
std::vector<Stroke> Spread(std::vector<Stroke> strokes, double seconds, int w, int h,
                           double width) {
    std::stable_sort(strokes.begin(), strokes.end(), [&](const Stroke& a, const Stroke& b) {
        return a.benefit / Cost(a) > b.benefit / Cost(b);
    });
    std::vector<std::uint8_t> taken(std::size_t(w) * std::size_t(h), 0);
    const int r = std::max(1, int(width / 2));
    std::vector<Stroke> out;
    double used = 0;
    const double most = 0.3;
    for (Stroke& s : strokes) {
        if (used + Cost(s) > seconds) continue;
        const Polyline pts = Resample(s.points, 2, 2);
        int over = 0;
        for (const Pt& p : pts)
            over += taken[std::size_t(std::clamp(int(p.y), 0, h - 1)) * std::size_t(w) +
                          std::size_t(std::clamp(int(p.x), 0, w - 1))];
        if (over > most * double(pts.size())) continue;
        for (const Pt& p : pts)
            for (int y = int(p.y) - r; y <= int(p.y) + r; ++y)
                for (int x = int(p.x) - r; x <= int(p.x) + r; ++x)
                    if (x >= 0 && y >= 0 && x < w && y < h)
                        taken[std::size_t(y) * std::size_t(w) + std::size_t(x)] = 1;
        used += Cost(s);
        out.push_back(std::move(s));
    }
    return out;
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
    double first = 0.8, layers = 0.86, specks = 0.95, outlines = 0.99;
};

// Rounds of strokes laid where the paper, as the brush engine has really left it, is still
// unlike the picture: broad first, then finer. Each round looks at the paper again.
void Refine(const Target& t, const TraceOptions& o, Drawing& d, Painter& painter, Emitter& emit,
            double until, bool fillOnly = false, int first = 0) {
    struct Round {
        double spacing, sigma, width;
        int lo, hi;
        double need, tolerance, minLength, maxLength;
    };
    static const Round kRounds[] = {
        {5.0, 3.0, 7, 12, 15, 10, 30, 10, 300},
        {5.0, 2.2, 7, 12, 15, 10, 26, 8, 240},
        {4.5, 1.6, 7, 12, 15, 10, 24, 8, 200},
        {4.5, 1.2, 7, 12, 15, 12, 22, 6, 140},
        {4.5, 1.0, 7, 12, 15, 12, 20, 6, 100},
        // When a picture holds less than the time, finer differences fill the rest.
        {4.5, 2.0, 7, 12, 15, 5, 24, 6, 200},
        {4.0, 1.2, 5, 8, 12, 3, 20, 6, 140},
    };
    const int n = int(std::size(kRounds));
    constexpr int kMain = 5;
    SimPaper sim(d);
    const bool grey = o.style != Style::Colour;
    for (int r = fillOnly ? kMain : std::clamp(first, 0, kMain); r < n; ++r) {
        const double now = emit.Seconds();
        if (now >= until) break;
        const double end = r < kMain ? now + (until - now) / double(kMain - r)
                                     : now + (until - now) / double(n - r);
        sim.Update(d);
        painter.SetPaper(sim.Paper());
        const Round& k = kRounds[r];
        Layer l;
        l.spacing = k.spacing, l.sigma = k.sigma, l.width = k.width;
        l.lo = k.lo, l.hi = k.hi, l.need = k.need, l.tolerance = k.tolerance;
        l.minLength = k.minLength, l.maxLength = k.maxLength;
        l.brush = BRUSH_SOFT;
        l.grey = grey;
        l.follow = true;
        l.lightLimit = 60;
        l.crowd = 0.1;
        std::vector<Stroke> strokes = Spread(painter.Paint(l), end - now, t.w, t.h, l.width);
        emit.Strokes(strokes, BRUSH_SOFT, PlainSize(l.width), kSolid, end);
    }
    (void)t;
}

// Specks and thin gaps of the darker sheet left showing in the lights (between strokes laid
// side by side, at their ends), found on the paper as the brushes left it: each closed by a
// short stroke of the light's colour along it, the largest first. Larger parts not laid yet are
// left to the rounds.
void Specks(const Target& t, Drawing& d, Emitter& emit, Rgb sheet, double until) {
    SimPaper sim(d);
    sim.Update(d);
    const double sheetLuma = Luma(sheet);
    const int w = t.w - 1, h = t.h - 1; // the paper
    auto gap = [&](int x, int y) {
        const double want = t.luma.At(x, y);
        if (want < sheetLuma + 10) return false;
        const std::uint8_t* p = sim.Paper().At(x, y);
        if (Luma({p[0], p[1], p[2]}) >= want - 12) return false;
        // Inside a light part, not on its rim, where strokes take the edge's tone.
        for (const auto& [ox, oy] : {std::pair{-4, 0}, {4, 0}, {0, -4}, {0, 4}})
            if (std::abs(t.luma.Clamped(x + ox, y + oy) - want) >= 16) return false;
        return true;
    };
    std::vector<std::uint8_t> seen(std::size_t(w) * std::size_t(h), 0);
    struct Speck {
        std::vector<Pt> pixels;
    };
    std::vector<Speck> specks;
    constexpr std::size_t kLargest = 60;
    // Holes up to this size (the middle of a round shape, where the strokes turned about it)
    // are filled with what time the gaps leave.
    constexpr std::size_t kLargestHole = 600;
    std::vector<Speck> holes;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (seen[std::size_t(y) * w + x] || !gap(x, y)) continue;
            Speck s;
            std::vector<std::pair<int, int>> todo{{x, y}};
            seen[std::size_t(y) * w + x] = 1;
            while (!todo.empty()) {
                const auto [cx, cy] = todo.back();
                todo.pop_back();
                s.pixels.push_back({double(cx), double(cy)});
                for (int j = std::max(0, cy - 1); j <= std::min(h - 1, cy + 1); ++j)
                    for (int i = std::max(0, cx - 1); i <= std::min(w - 1, cx + 1); ++i)
                        if (!seen[std::size_t(j) * w + i] && gap(i, j)) {
                            seen[std::size_t(j) * w + i] = 1;
                            todo.push_back({i, j});
                        }
            }
            if (s.pixels.size() <= kLargest)
                specks.push_back(std::move(s));
            else if (s.pixels.size() <= kLargestHole)
                holes.push_back(std::move(s));
        }
    std::stable_sort(specks.begin(), specks.end(), [](const Speck& a, const Speck& b) {
        return a.pixels.size() > b.pixels.size();
    });
    std::vector<Stroke> dabs;
    for (const Speck& s : specks) {
        // Along the speck's long axis, a pixel past each of its ends.
        double mx = 0, my = 0;
        for (const Pt& p : s.pixels)
            mx += p.x, my += p.y;
        mx /= double(s.pixels.size()), my /= double(s.pixels.size());
        double sxx = 0, sxy = 0, syy = 0;
        for (const Pt& p : s.pixels)
            sxx += (p.x - mx) * (p.x - mx), sxy += (p.x - mx) * (p.y - my),
                syy += (p.y - my) * (p.y - my);
        const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
        double ax = std::cos(angle), ay = std::sin(angle);
        if (s.pixels.size() < 3) ax = std::sqrt(0.5), ay = -std::sqrt(0.5);
        double lo = 0, hi = 0;
        for (const Pt& p : s.pixels) {
            const double k = (p.x - mx) * ax + (p.y - my) * ay;
            lo = std::min(lo, k), hi = std::max(hi, k);
        }
        lo -= 1, hi += 1;
        Stroke st;
        st.points = {{mx + ax * lo, my + ay * lo}, {mx + ax * hi, my + ay * hi}};
        for (Pt& p : st.points)
            p.x = std::clamp(p.x, 1.0, t.w - 2.0), p.y = std::clamp(p.y, 1.0, t.h - 2.0);
        const Pt& c = s.pixels[s.pixels.size() / 2];
        st.colour = t.refs->Blurred(1).At(int(c.x), int(c.y));
        if (sheet.r == sheet.g && sheet.b == std::min(255, sheet.g + 6))
            st.colour = Graphite(Luma(st.colour));
        st.lo = 15, st.hi = 15;
        dabs.push_back(std::move(st));
    }
    // Dabs in a row (the gaps between strokes laid side by side) are joined into one stroke
    // where the way between them stays on the light's tone and the line bends gently.
    auto clear = [&](Pt a, Pt b, double tone) {
        const int steps = int(std::hypot(b.x - a.x, b.y - a.y)) + 1;
        for (int i = 0; i <= steps; ++i) {
            const double k = double(i) / steps;
            const double v = t.luma.Clamped(int(a.x + (b.x - a.x) * k), int(a.y + (b.y - a.y) * k));
            if (std::abs(v - tone) > 12 || v < sheetLuma + 10) return false;
        }
        return true;
    };
    auto bend = [](Pt a, Pt b, Pt c) {
        const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
        const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
        return lu < 1e-9 || lv < 1e-9 || (ux * vx + uy * vy) / (lu * lv) > 0.7;
    };
    {
        std::vector<Stroke> joined;
        std::vector<bool> used(dabs.size(), false);
        for (std::size_t i = 0; i < dabs.size(); ++i) {
            if (used[i]) continue;
            used[i] = true;
            Stroke chain = dabs[i];
            const double tone = Luma(chain.colour);
            for (bool grew = true; grew;) {
                grew = false;
                std::size_t best = dabs.size();
                bool flip = false;
                double bestD = 40;
                const Pt end = chain.points.back(), before = chain.points[chain.points.size() - 2];
                for (std::size_t j = 0; j < dabs.size(); ++j) {
                    if (used[j] || std::abs(Luma(dabs[j].colour) - tone) > 10) continue;
                    for (const bool f : {false, true}) {
                        const Pt a = f ? dabs[j].points.back() : dabs[j].points.front();
                        const Pt b = f ? dabs[j].points.front() : dabs[j].points.back();
                        const double dd = std::hypot(a.x - end.x, a.y - end.y);
                        if (dd < bestD && bend(before, end, a) && bend(end, a, b) &&
                            clear(end, a, tone))
                            best = j, flip = f, bestD = dd;
                    }
                }
                if (best < dabs.size()) {
                    used[best] = true, grew = true;
                    Polyline next = dabs[best].points;
                    if (flip) std::reverse(next.begin(), next.end());
                    chain.points.insert(chain.points.end(), next.begin(), next.end());
                }
            }
            joined.push_back(std::move(chain));
        }
        dabs = std::move(joined);
    }
    // The largest that fit in the time (the emitter lays them in the order of the hand's way).
    double used = 0;
    std::size_t n = 0;
    while (n < dabs.size() && used + Cost(dabs[n]) <= until - emit.Seconds())
        used += Cost(dabs[n++]);
    dabs.resize(n);
    for (const Speck& s : holes) {
        // Lines a pen's width apart across the hole's box, at the hand's slant, each kept to
        // the part of it over the hole.
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const Pt& p : s.pixels)
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
            y1 = std::max(y1, p.y);
        const Pt& c = s.pixels[s.pixels.size() / 2];
        Rgb colour = t.refs->Blurred(1).At(int(c.x), int(c.y));
        if (sheet.r == sheet.g && sheet.b == std::min(255, sheet.g + 6))
            colour = Graphite(Luma(colour));
        std::vector<std::uint8_t> in(std::size_t(x1 - x0 + 1) * std::size_t(y1 - y0 + 1), 0);
        const int bw = int(x1 - x0) + 1;
        for (const Pt& p : s.pixels)
            in[std::size_t(p.y - y0) * bw + std::size_t(p.x - x0)] = 1;
        // Along (1, -1): x + y constant on each line.
        for (double k = x0 + y0 + 2; k <= x1 + y1; k += 5) {
            double a = 1e9, b = -1e9;
            for (double x = x0; x <= x1; ++x) {
                const double y = k - x;
                if (y < y0 || y > y1) continue;
                for (const double dy : {0.0, 1.0, -1.0})
                    if (y + dy >= y0 && y + dy <= y1 &&
                        in[std::size_t(y + dy - y0) * bw + std::size_t(x - x0)])
                        a = std::min(a, x), b = std::max(b, x);
            }
            if (a > b) continue;
            Stroke st;
            st.points = {{a - 1, k - a + 1}, {b + 1, k - b - 1}};
            for (Pt& p : st.points)
                p.x = std::clamp(p.x, 1.0, t.w - 2.0), p.y = std::clamp(p.y, 1.0, t.h - 2.0);
            st.colour = colour;
            st.lo = 15, st.hi = 15;
            if (used + Cost(st) > until - emit.Seconds()) break;
            used += Cost(st);
            dabs.push_back(std::move(st));
        }
    }
    emit.Strokes(dabs, BRUSH_SOFT, PlainSize(7), kSolid, until);
}

// The parts of the picture for the underpainting: the picture, a little blurred, reduced to a
// few colours (graphite: tones), specks and ragged rims given to the part most of their
// neighbours are in, and each part covered by runs along parallel lines at the hand's slant,
// `kRunSpacing` apart, a little short of the part's edge.
constexpr double kRunSpacing = 6, kRunTrim = 2, kRunShortest = 6, kRunPiece = 12;

std::vector<Part> Parts(const Target& t, bool grey, int colours, Pt along) {
    const Colours& blur = t.refs->Blurred(3.0);
    const int w = t.w, h = t.h;
    if (w < 8 || h < 8) return {};
    Image b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgb c = blur.At(x, y);
            if (grey) {
                const int v = std::clamp(int(std::lround(Luma(c))), 0, 255);
                c = {v, v, v};
            }
            std::uint8_t* p = b.At(x, y);
            p[0] = std::uint8_t(c.r), p[1] = std::uint8_t(c.g), p[2] = std::uint8_t(c.b);
        }
    const std::vector<Rgb> centres = MedianCut(Histogram(b), colours);
    if (centres.empty()) return {};
    std::vector<Lab> labs;
    for (const Rgb& c : centres)
        labs.push_back(ToLab(c));
    const std::size_t n = centres.size();
    std::vector<int> cls(std::size_t(w) * std::size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = b.At(x, y);
            cls[std::size_t(y) * w + x] = Nearest(labs, ToLab({p[0], p[1], p[2]}));
        }
    constexpr int kMode = 3;
    std::vector<int> votes(n, 0);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<int> next = cls;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::fill(votes.begin(), votes.end(), 0);
                for (int j = std::max(0, y - kMode); j <= std::min(h - 1, y + kMode); ++j)
                    for (int i = std::max(0, x - kMode); i <= std::min(w - 1, x + kMode); ++i)
                        ++votes[std::size_t(cls[std::size_t(j) * w + i])];
                next[std::size_t(y) * w + x] =
                    int(std::max_element(votes.begin(), votes.end()) - votes.begin());
            }
        cls = std::move(next);
    }
    // Each part in the mean colour of the picture over it.
    std::vector<Part> parts(n);
    {
        std::vector<double> sum(n * 3, 0);
        std::vector<long long> count(n, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t k = std::size_t(cls[std::size_t(y) * w + x]);
                const Rgb c = t.Colour(x, y);
                sum[k * 3] += c.r, sum[k * 3 + 1] += c.g, sum[k * 3 + 2] += c.b;
                ++count[k];
            }
        for (std::size_t k = 0; k < n; ++k) {
            const double m = double(std::max(count[k], 1LL));
            parts[k].colour = {int(std::lround(sum[k * 3] / m)),
                               int(std::lround(sum[k * 3 + 1] / m)),
                               int(std::lround(sum[k * 3 + 2] / m))};
            if (grey) parts[k].colour = Graphite(Luma(parts[k].colour));
        }
    }
    // Along `along` (a unit vector), the lines `kRunSpacing` apart across the picture.
    const double dx = along.x, dy = along.y, nx = -dy, ny = dx;
    double nMin = 1e300, nMax = -1e300, tMin = 1e300, tMax = -1e300;
    for (const auto& [cx, cy] :
         {std::pair{1.0, 1.0}, {w - 2.0, 1.0}, {1.0, h - 2.0}, {w - 2.0, h - 2.0}}) {
        nMin = std::min(nMin, cx * nx + cy * ny), nMax = std::max(nMax, cx * nx + cy * ny);
        tMin = std::min(tMin, cx * dx + cy * dy), tMax = std::max(tMax, cx * dx + cy * dy);
    }
    // Along each line the picture's parts alternate at a fine scale where it is textured: a
    // piece shorter than `kRunPiece` goes to the neighbour nearest its colour, so that every
    // pixel along the line is in a run long enough to be drawn (no gaps of bare sheet).
    struct Piece {
        int k;
        double t0, t1;
    };
    auto distance = [&](int ka, int kb) {
        const Lab &p = labs[std::size_t(ka)], &q = labs[std::size_t(kb)];
        return std::hypot(p.l - q.l, p.a - q.a, p.b - q.b);
    };
    std::vector<Piece> pieces;
    auto flush = [&](double off) {
        while (pieces.size() > 1) {
            std::size_t shortest = 0;
            for (std::size_t i = 1; i < pieces.size(); ++i)
                if (pieces[i].t1 - pieces[i].t0 < pieces[shortest].t1 - pieces[shortest].t0)
                    shortest = i;
            const Piece& p = pieces[shortest];
            if (p.t1 - p.t0 >= kRunPiece) break;
            std::size_t into = shortest == 0 ? 1 : shortest - 1;
            if (shortest > 0 && shortest + 1 < pieces.size() &&
                distance(p.k, pieces[shortest + 1].k) < distance(p.k, pieces[shortest - 1].k))
                into = shortest + 1;
            Piece& q = pieces[into];
            q.t0 = std::min(q.t0, p.t0), q.t1 = std::max(q.t1, p.t1);
            pieces.erase(pieces.begin() + std::ptrdiff_t(shortest));
            // Neighbours of one part become one piece.
            for (std::size_t i = 1; i < pieces.size();)
                if (pieces[i].k == pieces[i - 1].k) {
                    pieces[i - 1].t1 = pieces[i].t1;
                    pieces.erase(pieces.begin() + std::ptrdiff_t(i));
                } else {
                    ++i;
                }
        }
        for (const Piece& p : pieces) {
            const double s0 = p.t0 + kRunTrim, s1 = p.t1 - kRunTrim;
            if (s1 - s0 < kRunShortest) continue;
            Stroke st;
            st.points = {{nx * off + dx * s0, ny * off + dy * s0},
                         {nx * off + dx * s1, ny * off + dy * s1}};
            st.colour = parts[std::size_t(p.k)].colour;
            st.lo = 13, st.hi = 15;
            st.benefit = s1 - s0;
            parts[std::size_t(p.k)].runs.push_back(std::move(st));
        }
        pieces.clear();
    };
    for (double off = nMin + kRunSpacing / 2; off <= nMax; off += kRunSpacing) {
        for (double s = tMin; s <= tMax; s += 1) {
            const double x = nx * off + dx * s, y = ny * off + dy * s;
            if (x < 1 || y < 1 || x > w - 2 || y > h - 2) {
                flush(off);
                continue;
            }
            const int k = cls[std::size_t(int(y)) * w + std::size_t(int(x))];
            if (!pieces.empty() && pieces.back().k == k)
                pieces.back().t1 = s;
            else
                pieces.push_back({k, s, s});
        }
        flush(off);
    }
    return parts;
}

// The underpainting, up to `until`: every part of a colour unlike the sheet covered with its
// runs, which the emitter draws as a few long strokes that turn round from run to run. The
// darkest parts go first: a lighter part laid after them takes back what the rim of their pen
// laid beyond their edge. Graphite lays only the parts darker than its rubbed ground (its lights
// are lifted out after), with the darken brush and its grain.
void Underpaint(const std::vector<Part>& parts, const TraceOptions& o, Emitter& emit,
                Painter& painter, Rgb sheet, double until) {
    const bool graphite = o.style == Style::Pencil;
    std::vector<const Part*> order;
    for (const Part& p : parts) {
        const Rgb c = p.colour;
        const double far =
            std::max({std::abs(c.r - sheet.r), std::abs(c.g - sheet.g), std::abs(c.b - sheet.b)});
        if (far > 14 && !p.runs.empty() && (!graphite || Luma(c) < Luma(sheet)))
            order.push_back(&p);
    }
    std::stable_sort(order.begin(), order.end(), [](const Part* a, const Part* b) {
        return Luma(a->colour) < Luma(b->colour);
    });
    emit.LinkRuns(true);
    for (const Part* p : order) {
        if (emit.Seconds() >= until) break;
        const int brush = graphite ? BRUSH_DARKEN : BRUSH_SOFT;
        for (const Stroke* s :
             emit.Strokes(p->runs, brush, PlainSize(7), graphite ? 10 : kSolid, until))
            painter.Lay(s->points, s->colour, brush, 7);
    }
    emit.LinkRuns(false);
}

// One plan of a drawing: the share of the time for the planned layers and for an underpainting
// of `parts`, and how the rest is spent.
struct Choice {
    double planned = 1, under = 0, aim = 1;
    const std::vector<Part>* parts = nullptr;
    // The sheet toned to the colour of the underpainting's largest part (PartSheet).
    bool partSheet = false;
    // The first of the rounds that look at the paper (the later ones are finer), and the shares
    // of the time at which the rounds and those that fill the rest end: the outlines have what
    // is left. Which suits a picture is found by drawing it.
    int firstRound = 0;
    double rounds = 0.86, fill = 0.9;
};

// The sheet of an underpainting toned to the colour of its largest part (the longest runs)
// that `other`, the sheet the picture would have, does not already give: that part is laid by
// the sheet at once, and the time goes to the others.
Rgb PartSheet(const std::vector<Part>& parts, Rgb other) {
    const Part* largest = nullptr;
    double most = 0;
    for (const Part& p : parts) {
        const Rgb c = p.colour;
        if (std::max({std::abs(c.r - other.r), std::abs(c.g - other.g), std::abs(c.b - other.b)}) <=
            14)
            continue;
        double length = 0;
        for (const Stroke& st : p.runs)
            length += st.benefit;
        if (length > most) most = length, largest = &p;
    }
    if (!largest || Luma(largest->colour) >= kWhiteEnough) return other;
    return largest->colour;
}

Drawing Build(const Target& t, const TraceOptions& o, double e, double whole, const Choice& choice,
              double* firstSeconds, bool refine) {
    // The underpainting (when asked) takes the first part of the time; the planned layers take a
    // share of the whole; the rest goes to the rounds that look at the paper laid so far.
    const double planned = choice.planned, under = choice.under;
    const std::vector<Part>* parts = choice.parts;
    const double budget = whole * planned;
    Drawing d(o.pressure, t.w, t.h);
    const Rgb sheet = choice.partSheet && parts ? PartSheet(*parts, Sheet(t, o.style, whole))
                                                : Sheet(t, o.style, whole);
    if (!(sheet == kWhite)) {
        d.SetColor(0, sheet);
        d.FillPaper();
    }
    const Shares shares;
    Painter painter(*t.refs, t.field, t.broad, sheet);
    Emitter emit(d, o, &t.refs->Blurred(1.2));
    const std::vector<Layer> layers = Layers(o.style, std::clamp(o.detail, 1, 5), e);
    // Line art begins with its lines, drawn lightly, and inks them over at the end.
    if (o.style == Style::Line) {
        std::vector<Stroke> sketch = Outlines(t, o.style, whole * 420 * 0.25);
        for (Stroke& s : sketch)
            s.colour = {172, 172, 180}, s.lo = 2, s.hi = 5;
        emit.Strokes(sketch, BRUSH_DARKEN, 0, 3, whole * 0.3);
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
    if (under > 0 && parts) Underpaint(*parts, o, emit, painter, sheet, whole * under);
    Layer lights = layers.front();
    if (!(sheet == kWhite)) {
        // The lights of a toned sheet, laid first and edge to edge with the broad pen.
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
        // hole, and gaps open between strokes: short straight ones close them, found on the paper
        // as the brushes really left it.
        SimPaper sim(d);
        sim.Update(d);
        painter.SetPaper(sim.Paper());
        lights.straight = true;
        lights.minLength = 3;
        lights.need *= 3;
        const double until = std::min(budget * kLightShare, emit.Seconds() + whole * 0.03);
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
            if (!refine) return d; // only the first layer's time is asked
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
    if (o.style != Style::Line) {
        // Gaps in the lights first, while there is time: a light part is never left darker.
        if (!(sheet == kWhite)) Specks(t, d, emit, sheet, emit.Seconds() + whole * 0.04);
        Refine(t, o, d, painter, emit, whole * choice.rounds, false, choice.firstRound);
        // A picture with little left to draw fills the rest with its finer differences.
        Refine(t, o, d, painter, emit, whole * choice.fill, true);
        // The gaps take what time they need before the outlines: no light part stays darker.
        if (!(sheet == kWhite))
            Specks(t, d, emit, sheet,
                   std::max(whole * shares.specks, emit.Seconds() + whole * 0.15));
    }
    std::vector<Stroke> lines =
        Best(Outlines(t, o.style, 1e9), whole * shares.outlines - emit.Seconds());
    emit.Strokes(lines, BRUSH_DARKEN, o.style == Style::Line ? 2 : 1, 10, whole * shares.outlines);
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

// The likeness as rdr trace --score measures it (SSIM of the luminance with both reduced to a
// quarter of each side), of the paper that the drawing leaves on a true-colour screen.
double QuarterLikeness(const Target& t, const Drawing& d) {
    return QuarterLikeness(t.rgb, d);
}

// The drawing for a share of the time given to the planned layers: the first layer's spacing
// factor is found so that it fits (wider hatching takes less time; its time falls as the factor
// grows, so halving the interval on a log scale finds it). After an underpainting the layers
// keep to their widest spacing.
Drawing Plan(const Target& t, const TraceOptions& o, double budget, const Choice& choice) {
    const Shares shares;
    double first = 0;
    if (choice.under > 0) return Build(t, o, 5.0, budget, choice, &first, true);
    Choice layered = choice;
    layered.parts = nullptr;
    double lo = std::log(0.6), hi = std::log(5.0);
    auto fits = [&](double logE) {
        double seconds = 0;
        Build(t, o, std::exp(logE), budget, layered, &seconds, false);
        return seconds <= budget * choice.planned * shares.first;
    };
    if (fits(lo)) {
        hi = lo;
    } else {
        for (int i = 0; i < 5; ++i) {
            const double mid = (lo + hi) / 2;
            (fits(mid) ? hi : lo) = mid;
        }
    }
    return Build(t, o, std::exp(hi), budget, layered, &first, true);
}

} // namespace

Drawing Trace(const Image& picture, const TraceOptions& o) {
    const Target t = Prepare(picture, o);
    const double budget = std::max(o.seconds, 5.0);
    // Some pictures come out best from the planned layers alone (a glow, soft clouds), most from
    // layers that leave much of the time to the rounds that look at the paper, photographs from
    // an underpainting of their parts in long strokes: the tracer tries a few shares and keeps
    // the drawing most like the picture. Line art keeps to its lines.
    auto share = [](double planned, double under = 0, double aim = 1,
                    const std::vector<Part>* parts = nullptr) {
        Choice c;
        c.planned = planned, c.under = under, c.aim = aim, c.parts = parts;
        return c;
    };
    std::vector<Choice> shares{share(1.0)};
    // The underpainting in fewer parts or more, with more or less of the time (which share
    // suits a picture is found only by drawing it: the best lies anywhere from 0.4 to 0.7); the
    // gaps it leaves in the lights can take their time at the end, so it is also tried aiming a
    // little short.
    std::vector<Part> few, more, across;
    if (o.style != Style::Line) {
        shares = {share(1.0), share(0.5), share(0.2), share(0.05)};
        const double r = std::sqrt(0.5);
        few = Parts(t, o.style != Style::Colour, 7, {r, -r});
        more = Parts(t, o.style != Style::Colour, 10, {r, -r});
        // The same cut also laid along the slant whose runs come out longest (along the long
        // edges of a building's walls and windows, the runs end on the edges instead of
        // stepping along them).
        double longest = 0;
        for (const Pt a : {Pt{1, 0}, Pt{0, -1}, Pt{-r, -r}}) {
            std::vector<Part> p = Parts(t, o.style != Style::Colour, 7, a);
            std::size_t n = 0;
            double length = 0;
            for (const Part& q : p)
                for (const Stroke& st : q.runs)
                    ++n, length += st.benefit;
            if (n > 0 && length / double(n) > longest)
                longest = length / double(n), across = std::move(p);
        }
        for (const double under : {0.4, 0.55, 0.7})
            shares.push_back(share(0.05, under, 1.0, &across));
        for (const std::vector<Part>* parts : {&few, &more}) {
            shares.push_back(share(0.05, 0.4, 0.94, parts));
            for (const double under : {0.4, 0.55, 0.6, 0.7})
                shares.push_back(share(0.05, under, 1.0, parts));
        }
    }
    // A drawing that misses the asked time by more than a tenth is kept only when all do.
    Drawing d(o.pressure, t.w, t.h);
    double best = -1e9;
    Choice chosen = shares.front();
    double off = 0; // how far the chosen drawing's time is from the asked time
    auto consider = [&](const Choice& choice, bool scored, double most) {
        Drawing c = Plan(t, o, budget * choice.aim, choice);
        double score = scored ? QuarterLikeness(t, c) : 0;
        const double seconds = PaceSeconds(c, o.pace);
        if (seconds < o.seconds * 0.9 || seconds > o.seconds * 1.1) score -= 10;
        // An underpainting is one choice among the others: it is taken only on time to 8 % (its
        // plans land up to 7 % past their aim as the linked runs' turns add up).
        if (choice.under > 0 && std::abs(seconds - o.seconds) > o.seconds * 0.08) return;
        if (std::abs(seconds - o.seconds) > most) return;
        if (score > best)
            best = score, d = std::move(c), chosen = choice, off = std::abs(seconds - o.seconds);
    };
    for (const Choice& choice : shares)
        consider(choice, shares.size() > 1, 1e300);
    // Then the time after the chosen plan's own part spent otherwise: the rounds begun finer,
    // the outlines given less of it or none, an underpainting's largest part laid by the sheet.
    if (shares.size() > 1) {
        std::vector<Choice> variants;
        auto vary = [&](int firstRound, double rounds, double fill) {
            Choice c = chosen;
            c.firstRound = firstRound, c.rounds = rounds, c.fill = fill;
            variants.push_back(c);
        };
        vary(3, chosen.rounds, chosen.fill);
        vary(0, 0.93, 0.97);
        vary(2, 0.93, 0.97);
        vary(0, 0.97, 1.0);
        if (chosen.parts && o.style != Style::Pencil) {
            Choice c = chosen;
            c.partSheet = true;
            variants.push_back(c);
        }
        // A variant keeps to the time within 5 %, or a hundredth farther than the plan it varies.
        const double most = std::max(off + o.seconds * 0.01, o.seconds * 0.05);
        for (const Choice& choice : variants)
            consider(choice, true, most);
    }
    // Soft graphite on a sheet of the tone of the underpainting's largest part: where a picture
    // is mostly of one middle tone (a table, a wall), that part is laid at once. Tried last, so
    // that it is taken only when it comes closer than all the rest.
    if (o.style == Style::Soft)
        for (const std::vector<Part>* parts : {&few, &more, &across}) {
            Choice c = share(0.05, 0.55, 1.0, parts);
            c.partSheet = true;
            consider(c, true, 1e300);
        }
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
