#include "tools/trace/Trace.h"

#include "tools/trace/TraceHatch.h"
#include "tools/trace/TracePalette.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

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

// A small deterministic variation in -amp..amp for the i-th thing drawn.
double Jitter(int i, double amp) {
    unsigned h = unsigned(i + 1) * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return ((h % 2001) / 1000.0 - 1.0) * amp;
}

Rgb Quantised(double r, double g, double b, int step = 4) {
    auto q = [step](double v) { return std::clamp(int(std::lround(v / step)) * step, 0, 255); };
    return {q(r), q(g), q(b)};
}

// The colour to lay with a coverage c (0..1) over `base` so that the mix looks like `target`.
Rgb Compensated(Rgb target, Rgb base, double c) {
    c = std::clamp(c, 0.2, 1.0);
    return Quantised(base.r + (target.r - base.r) / c, base.g + (target.g - base.g) / c,
                     base.b + (target.b - base.b) / c);
}

// Pressure along a stroke: `lo` at its ends rising to `hi` within `taper` pixels.
std::vector<PenPoint> Pressed(const Polyline& line, int lo, int hi, double taper) {
    std::vector<PenPoint> out;
    out.reserve(line.size());
    const double total = Length(line);
    double s = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (i) s += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
        const double t = taper > 0 ? std::clamp(std::min(s, total - s) / taper, 0.0, 1.0) : 1.0;
        out.push_back({int(std::floor(line[i].x)), int(std::floor(line[i].y)),
                       int(std::lround(lo + (hi - lo) * t))});
    }
    return out;
}

struct Cluster {
    int label = 0;
    Rgb colour, dark, light;
    double luma = 255;
    long long area = 0;
    bool busy = false;
    Mask mask;
};

// The picture at the drawing's size and everything derived from it once.
struct Target {
    int w = 0, h = 0;
    Image rgb;
    Grey luma, smooth;
    std::vector<int> labels;
    std::vector<Cluster> clusters; // light to dark, large to small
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

Image BlurImage(const Image& im, double sigma) {
    Image out(im.width, im.height);
    for (int c = 0; c < 3; ++c) {
        Grey g(im.width, im.height);
        for (std::size_t i = 0; i < g.v.size(); ++i)
            g.v[i] = im.rgb[i * 3 + std::size_t(c)];
        g = Blur(g, sigma);
        for (std::size_t i = 0; i < g.v.size(); ++i)
            out.rgb[i * 3 + std::size_t(c)] =
                std::uint8_t(std::clamp(std::lround(g.v[i]), 0l, 255l));
    }
    return out;
}

// Labels of 4-connected components of equal value; answers their sizes.
std::vector<long long> Components(const std::vector<int>& labels, int w, int h,
                                  std::vector<int>* comp) {
    comp->assign(labels.size(), -1);
    std::vector<long long> sizes;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if ((*comp)[std::size_t(start)] >= 0 || labels[std::size_t(start)] < 0) continue;
        const int id = int(sizes.size());
        long long n = 0;
        stack.push_back(start);
        (*comp)[std::size_t(start)] = id;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            ++n;
            const int x = i % w, y = i / w;
            const int nb[4] = {x > 0 ? i - 1 : -1, x < w - 1 ? i + 1 : -1, y > 0 ? i - w : -1,
                               y < h - 1 ? i + w : -1};
            for (int j : nb)
                if (j >= 0 && (*comp)[std::size_t(j)] < 0 &&
                    labels[std::size_t(j)] == labels[std::size_t(i)]) {
                    (*comp)[std::size_t(j)] = id;
                    stack.push_back(j);
                }
        }
        sizes.push_back(n);
    }
    return sizes;
}

// Pixels whose label is -1 take the label of the nearest labelled pixel (breadth first).
void FillHoles(std::vector<int>* labels, int w, int h) {
    std::deque<int> queue;
    for (int i = 0; i < w * h; ++i)
        if ((*labels)[std::size_t(i)] >= 0) queue.push_back(i);
    while (!queue.empty()) {
        const int i = queue.front();
        queue.pop_front();
        const int x = i % w, y = i / w;
        const int nb[4] = {x > 0 ? i - 1 : -1, x < w - 1 ? i + 1 : -1, y > 0 ? i - w : -1,
                           y < h - 1 ? i + w : -1};
        for (int j : nb)
            if (j >= 0 && (*labels)[std::size_t(j)] < 0) {
                (*labels)[std::size_t(j)] = (*labels)[std::size_t(i)];
                queue.push_back(j);
            }
    }
}

// Specks smaller than minArea go to their neighbours.
void DropSpecks(std::vector<int>* labels, int w, int h, long long minArea) {
    std::vector<int> comp;
    const std::vector<long long> sizes = Components(*labels, w, h, &comp);
    bool any = false;
    for (std::size_t i = 0; i < labels->size(); ++i)
        if (comp[i] >= 0 && sizes[std::size_t(comp[i])] < minArea) (*labels)[i] = -1, any = true;
    if (any) FillHoles(labels, w, h);
}

// A mask cleaned of specks smaller than minArea (both set and unset ones).
Mask Cleaned(const std::vector<int>& inside, int w, int h, long long minArea) {
    std::vector<int> labels = inside;
    DropSpecks(&labels, w, h, minArea);
    Mask m(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (labels[std::size_t(y) * w + x] == 1) m.Set(x, y);
    return m;
}

Target Prepare(const Image& picture, const TraceOptions& o) {
    Target t;
    TraceSize(picture.width, picture.height, o, &t.w, &t.h);
    t.rgb = Resize(picture, t.w, t.h);
    t.luma = LumaOf(t.rgb);
    const int detail = std::clamp(o.detail, 1, 5);
    const double sigma = 0.6 + 0.35 * (5 - detail);
    const Image smooth = BlurImage(t.rgb, sigma);
    t.smooth = LumaOf(smooth);

    // Areas of like colour.
    const bool grey = o.style != Style::Colour;
    Image source = smooth;
    if (grey)
        for (std::size_t i = 0; i < source.rgb.size(); i += 3) {
            const auto v = std::uint8_t(
                std::lround(Luma({source.rgb[i], source.rgb[i + 1], source.rgb[i + 2]})));
            source.rgb[i] = source.rgb[i + 1] = source.rgb[i + 2] = v;
        }
    const std::vector<Lab> centres = KMeans(Histogram(source), 8 + 4 * detail);
    std::vector<int> binLabel(32768, -1);
    t.labels.assign(std::size_t(t.w) * t.h, 0);
    for (std::size_t i = 0; i < t.labels.size(); ++i) {
        const std::uint8_t* p = &source.rgb[i * 3];
        const int key = ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3);
        int& l = binLabel[std::size_t(key)];
        if (l < 0) l = Nearest(centres, ToLab({(p[0] & ~7) + 4, (p[1] & ~7) + 4, (p[2] & ~7) + 4}));
        t.labels[i] = l;
    }
    // A majority filter evens the edges of the areas.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<int> next = t.labels;
        std::vector<int> votes(centres.size(), 0);
        for (int y = 0; y < t.h; ++y)
            for (int x = 0; x < t.w; ++x) {
                std::fill(votes.begin(), votes.end(), 0);
                for (int oy = -2; oy <= 2; ++oy)
                    for (int ox = -2; ox <= 2; ++ox) {
                        const int nx = std::clamp(x + ox, 0, t.w - 1);
                        const int ny = std::clamp(y + oy, 0, t.h - 1);
                        ++votes[std::size_t(t.labels[std::size_t(ny) * t.w + nx])];
                    }
                int& out = next[std::size_t(y) * t.w + x];
                for (std::size_t k = 0; k < votes.size(); ++k)
                    if (votes[k] > votes[std::size_t(out)]) out = int(k);
            }
        t.labels = std::move(next);
    }
    static const long long kMinArea[5] = {300, 160, 90, 50, 25};
    DropSpecks(&t.labels, t.w, t.h, kMinArea[detail - 1]);

    for (std::size_t k = 0; k < centres.size(); ++k) {
        Cluster c;
        c.label = int(k);
        c.mask = Mask(t.w, t.h);
        double sum[3] = {0, 0, 0}, busy = 0;
        for (int y = 0; y < t.h; ++y)
            for (int x = 0; x < t.w; ++x) {
                if (t.labels[std::size_t(y) * t.w + x] != int(k)) continue;
                c.mask.Set(x, y);
                const Rgb p = t.Colour(x, y);
                sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
                busy += std::abs(t.luma.At(x, y) - t.smooth.At(x, y));
                ++c.area;
            }
        if (!c.area) continue;
        const double n = double(c.area);
        c.colour = Quantised(sum[0] / n, sum[1] / n, sum[2] / n);
        c.luma = Luma(c.colour);
        c.busy = busy / n > 7.0;
        double ds[4] = {0, 0, 0, 0}, ls[4] = {0, 0, 0, 0};
        for (int y = c.mask.y0; y < c.mask.y1; ++y)
            for (int x = c.mask.x0; x < c.mask.x1; ++x) {
                if (!c.mask.At(x, y)) continue;
                const Rgb p = t.Colour(x, y);
                double* s = Luma(p) < c.luma ? ds : ls;
                s[0] += p.r, s[1] += p.g, s[2] += p.b, s[3] += 1;
            }
        c.dark = ds[3] > 0 ? Quantised(ds[0] / ds[3], ds[1] / ds[3], ds[2] / ds[3]) : c.colour;
        c.light = ls[3] > 0 ? Quantised(ls[0] / ls[3], ls[1] / ls[3], ls[2] / ls[3]) : c.colour;
        t.clusters.push_back(std::move(c));
    }
    std::stable_sort(t.clusters.begin(), t.clusters.end(), [](const Cluster& a, const Cluster& b) {
        const long la = std::lround(a.luma / 12), lb = std::lround(b.luma / 12);
        if (la != lb) return la > lb;
        return a.area > b.area;
    });

    const double high = 34 - 3 * detail;
    t.edges = EdgeChains(t.smooth, high, high * 0.45, 10 + 3 * (5 - detail));
    return t;
}

// How the pen of a layer is set and how wide a line it lays.
struct Pen {
    int brush = kSoft;
    int plainSize = 4;    // plain format
    int lo = 10, hi = 14; // pressure format: at the ends and in the middle of a stroke
    int density = 10;
    double width = 7; // of the laid line, for the spacing of hatching
};

class Builder {
  public:
    Builder(const Target& t, const TraceOptions& o)
        : o_(o), d_(o.pressure, t.w, t.h), pace_(d_, o.pace) {}

    Drawing Take() { return std::move(d_); }

    // The replay time of what has been drawn so far.
    double Seconds() {
        const auto& commands = d_.Commands();
        for (; fed_ < commands.size(); ++fed_)
            pace_.Add(commands[fed_]);
        return pace_.Seconds();
    }

    void Fill(Rgb colour) {
        d_.SetColor(0, colour);
        d_.FillPaper();
    }

    void Colours(Rgb c0, Rgb c1 = kWhite, Rgb c2 = kWhite, bool three = false) {
        d_.SetColor(0, c0);
        if (three) d_.SetColor(1, c1), d_.SetColor(2, c2);
    }

    // Strokes along the lines with the pen, in travel order from where the hand is, until the
    // replay time reaches `until`; with `colours`, each line in its own colour.
    void Lines(const std::vector<Polyline>& lines, const Pen& pen, double until = 1e300,
               const std::vector<Rgb>* colours = nullptr, double maxLength = 2400) {
        if (lines.empty()) return;
        d_.SetBrush(pen.brush);
        d_.SetDensity(pen.density);
        d_.SetPenSize(o_.pressure ? 0 : pen.plainSize);
        std::vector<Polyline> pieces;
        std::vector<Rgb> pieceColours;
        for (std::size_t i = 0; i < lines.size(); ++i)
            for (Polyline& p : Split(lines[i], maxLength)) {
                pieces.push_back(std::move(p));
                if (colours) pieceColours.push_back((*colours)[i]);
            }
        for (const Visit& v : TravelOrder(pieces, at_)) {
            if (Seconds() >= until) break;
            Polyline p = pieces[v.index];
            if (p.size() < 2) continue;
            if (v.reversed) std::reverse(p.begin(), p.end());
            if (colours) d_.SetColor(0, pieceColours[v.index]);
            // More than 30 points: the hand is redrawn less often along the stroke, and the
            // pressure can change smoothly.
            d_.Stroke(Pressed(Resample(p, 6, 31), pen.lo, pen.hi, 14));
            at_ = p.back();
        }
    }

  private:
    const TraceOptions& o_;
    Drawing d_;
    PaceModel pace_;
    std::size_t fed_ = 0;
    Pt at_{0, 0};
};

Pen FillPen(bool pressure) {
    Pen p;
    p.brush = kSoft;
    p.plainSize = 4;
    p.lo = 10, p.hi = 15;
    p.density = pressure ? 10 : 12;
    p.width = pressure ? 7 : 8;
    return p;
}

// Mean colour of the picture under a line, for shading strokes.
Rgb ColourUnder(const Target& t, const Polyline& line) {
    double s[3] = {0, 0, 0};
    int n = 0;
    for (const Pt& p : Resample(line, 3, 2)) {
        const Rgb c = t.Colour(int(p.x), int(p.y));
        s[0] += c.r, s[1] += c.g, s[2] += c.b, ++n;
    }
    return Quantised(s[0] / n, s[1] / n, s[2] / n, 8);
}

// An outline takes a deeper shade of the figure it bounds: of the two sides of the edge, the
// one whose area of like colour is smaller.
Rgb OutlineColour(const Target& t, const Polyline& line, double darken) {
    std::map<int, long long> area;
    for (const Cluster& c : t.clusters)
        area[c.label] = c.area;
    double s[3] = {0, 0, 0};
    int n = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const Pt a = line[i > 0 ? i - 1 : i], b = line[i + 1 < line.size() ? i + 1 : i];
        double nx = -(b.y - a.y), ny = b.x - a.x;
        const double len = std::hypot(nx, ny);
        if (len < 1e-9) continue;
        nx /= len, ny /= len;
        const int px = std::clamp(int(line[i].x + 3 * nx), 0, t.w - 1);
        const int py = std::clamp(int(line[i].y + 3 * ny), 0, t.h - 1);
        const int qx = std::clamp(int(line[i].x - 3 * nx), 0, t.w - 1);
        const int qy = std::clamp(int(line[i].y - 3 * ny), 0, t.h - 1);
        const long long ap = area[t.labels[std::size_t(py) * t.w + px]];
        const long long aq = area[t.labels[std::size_t(qy) * t.w + qx]];
        const Rgb c = ap <= aq ? t.Colour(px, py) : t.Colour(qx, qy);
        s[0] += c.r, s[1] += c.g, s[2] += c.b, ++n;
    }
    if (!n) return {40, 40, 40};
    return Quantised(s[0] / n * darken, s[1] / n * darken, s[2] / n * darken, 16);
}

// The strongest edge chains up to a total length.
std::vector<Polyline> Outlines(const Target& t, double totalLength, double minStrength) {
    std::vector<const EdgeChain*> chains;
    for (const EdgeChain& c : t.edges)
        if (c.strength >= minStrength) chains.push_back(&c);
    std::stable_sort(chains.begin(), chains.end(), [](const EdgeChain* a, const EdgeChain* b) {
        return a->strength * std::sqrt(double(a->points.size())) >
               b->strength * std::sqrt(double(b->points.size()));
    });
    std::vector<Polyline> out;
    double used = 0;
    for (const EdgeChain* c : chains) {
        Polyline s = Simplify(c->points, 0.8);
        const double len = Length(s);
        if (used + len > totalLength) continue;
        used += len;
        out.push_back(std::move(s));
    }
    return out;
}

// Neighbouring areas of like tone: smudge strokes that zig-zag across their common edge.
std::vector<Polyline> SmudgeLines(const Target& t, double spacing, double maxDelta) {
    std::vector<Polyline> out;
    std::map<int, const Cluster*> byLabel;
    for (const Cluster& c : t.clusters)
        byLabel[c.label] = &c;
    Mask seam(t.w, t.h);
    for (int y = 1; y < t.h - 1; ++y)
        for (int x = 1; x < t.w - 1; ++x) {
            const int a = t.labels[std::size_t(y) * t.w + x];
            const int b = t.labels[std::size_t(y) * t.w + x + 1];
            const int c = t.labels[std::size_t(y + 1) * t.w + x];
            for (int other : {b, c}) {
                if (other == a) continue;
                const auto ia = byLabel.find(a), ib = byLabel.find(other);
                if (ia == byLabel.end() || ib == byLabel.end()) continue;
                if (Distance2(ToLab(ia->second->colour), ToLab(ib->second->colour)) >
                    maxDelta * maxDelta)
                    continue;
                if (ia->second->luma > 240 || ib->second->luma > 240) continue;
                for (int oy = -3; oy <= 3; ++oy)
                    for (int ox = -3; ox <= 3; ++ox)
                        seam.Set(x + ox, y + oy);
            }
        }
    return Hatch(seam, -40, spacing, 1, 0.3);
}

// The tone of the picture against the area that is laid under it: where the picture is darker,
// the shading layer goes.
Mask Darker(const Target& t, double by, long long minArea) {
    std::map<int, double> luma;
    for (const Cluster& c : t.clusters)
        luma[c.label] = c.luma;
    std::vector<int> inside(std::size_t(t.w) * t.h, 0);
    for (int y = 0; y < t.h; ++y)
        for (int x = 0; x < t.w; ++x) {
            const std::size_t i = std::size_t(y) * t.w + x;
            inside[i] = luma[t.labels[i]] - t.smooth.At(x, y) > by ? 1 : 0;
        }
    return Cleaned(inside, t.w, t.h, minArea);
}

// Shares of the replay time for what follows the main layer; the main layer's hatching is
// spaced so that it ends where they begin.
struct Shares {
    double main, shade, smudge, outline;
};

// A built drawing and where its main layer ended.
struct Built {
    Drawing drawing;
    double mainSeconds = 0;
};

// The colour of the bare sheet: white, or the colour of the largest group of like areas when
// they cover much of the picture (laid with FillPaper at once).
Rgb Ground(const Target& t) {
    Rgb best = kWhite;
    long long bestArea = 0;
    for (const Cluster& c : t.clusters) {
        if (c.luma < 140 || c.busy) continue;
        long long area = 0;
        for (const Cluster& d : t.clusters)
            if (Distance2(ToLab(c.colour), ToLab(d.colour)) < 100) area += d.area;
        if (area > bestArea) bestArea = area, best = c.colour;
    }
    if (bestArea * 4 >= 1ll * t.w * t.h && Distance2(ToLab(best), ToLab(kWhite)) >= 36) return best;
    // A picture coloured all over is drawn on paper of its mean colour: what the hatching
    // leaves open then shows a tone near the picture's rather than white.
    double sum[3] = {0, 0, 0};
    long long coloured = 0;
    for (const Cluster& c : t.clusters) {
        if (Distance2(ToLab(c.colour), ToLab(kWhite)) < 100) continue;
        coloured += c.area;
        sum[0] += double(c.colour.r) * c.area, sum[1] += double(c.colour.g) * c.area;
        sum[2] += double(c.colour.b) * c.area;
    }
    if (coloured * 10 < 9ll * t.w * t.h) return kWhite;
    return Quantised(sum[0] / coloured, sum[1] / coloured, sum[2] / coloured);
}

// Graphite of a tone, a little cool as a soft lead lays it.
Rgb Graphite(double luma) {
    const int g = std::clamp(int(std::lround(luma)), 0, 255);
    return {g, g, std::min(255, g + 6)};
}

// A soft drawing is worked on a sheet toned by graphite rubbed in all over, as light as the
// light end of the picture: everything else is drawn darker into it, and only the few lights
// above it are lifted out. A picture whose lightest eighth is near white keeps the white sheet.
Rgb SoftGround(const Target& t) {
    std::vector<long long> count(256, 0);
    for (const double v : t.smooth.v)
        ++count[std::size_t(std::clamp(int(v), 0, 255))];
    const auto all = static_cast<long long>(t.smooth.v.size());
    long long lighter = 0;
    int level = 255;
    while (level > 0 && (lighter + count[std::size_t(level)]) * 8 < all)
        lighter += count[std::size_t(level--)];
    return level >= 236 ? kWhite : Graphite(level);
}

// The colour style lays areas of colour; the soft style lays the same areas in graphite,
// rubbed in with more smudging across their seams and drawn with lighter outlines, so that
// tone runs into tone as on a sheet worked with a stump.
Built BuildAreas(const Target& t, const TraceOptions& o, double e, double budget) {
    const bool soft = o.style == Style::Soft;
    const Shares shares = soft ? Shares{0.66, 0.05, 0.19, 0.10} : Shares{0.72, 0.07, 0.06, 0.15};
    auto ink = [soft](Rgb c) { return soft ? Graphite(Luma(c)) : c; };
    Builder b(t, o);
    Pen pen = FillPen(o.pressure);
    // In the plain format a stroke offers each pixel once, so the holes of its grain would show
    // the lights laid before as specks; graphite pressed in with a density whose threshold lies
    // below every random value leaves none.
    if (soft && !o.pressure) pen.density = 1000;
    const Rgb base = soft ? SoftGround(t) : Ground(t);
    if (!(base == kWhite)) b.Fill(base);
    const Cluster* largest = nullptr;
    for (const Cluster& c : t.clusters)
        if (!largest || c.area > largest->area) largest = &c;
    // Graphite has no texture of its own but the grain of its hatching.
    auto textured = [&](const Cluster& c) {
        return (c.busy && !soft) || (o.texture && &c == largest);
    };
    // Which areas get laid, in order; the pen may cross those that come later.
    std::vector<const Cluster*> laid;
    for (const Cluster& c : t.clusters) {
        if (Distance2(ToLab(ink(c.colour)), ToLab(base)) < 49 && !textured(c)) continue;
        laid.push_back(&c);
    }
    std::vector<int> rank(std::size_t(t.w) * t.h, -1);
    for (std::size_t k = 0; k < laid.size(); ++k)
        for (int y = laid[k]->mask.y0; y < laid[k]->mask.y1; ++y)
            for (int x = laid[k]->mask.x0; x < laid[k]->mask.x1; ++x)
                if (laid[k]->mask.At(x, y)) rank[std::size_t(y) * t.w + x] = int(k);
    const double spacing = std::max(2.0, (o.pressure ? 5.5 : 7.0) * e);
    // Sparser hatching shows more paper; a deeper colour makes up for part of it.
    const double cover = std::pow(std::min(1.0, pen.width / spacing), 0.6);
    for (std::size_t k = 0; k < laid.size(); ++k) {
        const Cluster& c = *laid[k];
        Mask later(t.w, t.h);
        for (int y = 0; y < t.h; ++y)
            for (int x = 0; x < t.w; ++x)
                if (rank[std::size_t(y) * t.w + x] > int(k)) later.Set(x, y);
        Pen p = pen;
        if (textured(c)) {
            p.brush = kTexture;
            b.Colours(Compensated(ink(c.colour), base, cover),
                      Compensated(ink(c.dark), base, cover), Compensated(ink(c.light), base, cover),
                      true);
        } else {
            b.Colours(Compensated(ink(c.colour), base, cover));
        }
        const int i = c.label + 1;
        b.Lines(Hatch(c.mask, 45 + Jitter(i, 10), spacing, 2.5, 0.5 + Jitter(i * 7, 0.4), &later),
                p);
    }
    const double main = b.Seconds();
    double until = main;
    if (o.detail >= 2) {
        Pen shade = pen;
        shade.brush = kDarken;
        shade.plainSize = 2;
        shade.lo = 7, shade.hi = 11;
        shade.density = 6;
        const Mask m = Darker(t, 20, 40);
        std::vector<Polyline> lines = Hatch(m, -45, std::max(3.0, 7.0 * e), 1.5, 0.25);
        std::vector<Rgb> colours;
        for (const Polyline& l : lines)
            colours.push_back(ink(ColourUnder(t, l)));
        b.Lines(lines, shade, until += shares.shade * budget, &colours, 300);
    }
    {
        Pen smudge;
        smudge.brush = kSmudge;
        smudge.plainSize = soft ? 4 : 3;
        smudge.lo = soft ? 12 : 9, smudge.hi = soft ? 15 : 12;
        // The stump goes over the seams closer than its own width, so that no trail of it
        // stands apart.
        const double gap = soft ? std::clamp(5.0 * e, 4.0, 6.0) : std::max(4.0, 9.0 * e);
        b.Lines(SmudgeLines(t, gap, soft ? 24 : 16), smudge, until += shares.smudge * budget,
                nullptr, 400);
    }
    {
        Pen line;
        line.brush = kDarken;
        line.plainSize = 1;
        line.lo = 3, line.hi = soft ? 6 : 7;
        line.density = soft ? 6 : 10;
        const std::vector<Polyline> lines = Outlines(t, 1e9, soft ? 16 : 12);
        std::vector<Rgb> colours;
        for (const Polyline& l : lines)
            colours.push_back(ink(OutlineColour(t, l, soft ? 0.75 : 0.6)));
        b.Lines(lines, line, until += shares.outline * budget, &colours);
    }
    return {b.Take(), main / shares.main};
}

// Graphite tone levels, light to dark.
struct Level {
    double below; // smoothed luminance under which the level is laid
    double angle, spacing;
    int grey, lo, hi;
};

Built BuildPencil(const Target& t, const TraceOptions& o, double e, double budget) {
    const bool line = o.style == Style::Line;
    const Shares shares = line ? Shares{0.6, 0, 0, 0.4} : Shares{0.74, 0, 0, 0.26};
    Builder b(t, o);
    // Line art begins with a light pencil drawing of the same lines, inked over at the end.
    if (line) {
        Pen sketch;
        sketch.brush = kDarken;
        sketch.plainSize = 0;
        sketch.lo = 2, sketch.hi = 5;
        sketch.density = 3;
        b.Colours({172, 172, 180});
        b.Lines(Outlines(t, 1e9, 8), sketch, budget * 0.45);
    }
    static const Level kTone[] = {{215, 45, 11, 178, 4, 6}, {180, 135, 10, 150, 4, 7},
                                  {145, 70, 9, 122, 5, 8},  {110, 160, 8, 96, 6, 9},
                                  {75, 20, 7, 70, 7, 10},   {45, 110, 6, 48, 8, 11}};
    int index = 0;
    for (const Level& lv : kTone) {
        ++index;
        if (line && lv.below > 200) continue;
        std::vector<int> inside(std::size_t(t.w) * t.h, 0);
        for (int y = 0; y < t.h; ++y)
            for (int x = 0; x < t.w; ++x)
                inside[std::size_t(y) * t.w + x] = t.smooth.At(x, y) < lv.below ? 1 : 0;
        const Mask m = Cleaned(inside, t.w, t.h, 60);
        Pen p;
        p.brush = kDarken;
        p.plainSize = lv.hi >= 9 ? 2 : 1;
        p.lo = lv.lo, p.hi = lv.hi;
        p.density = o.pressure ? 4 : 6;
        b.Colours({lv.grey, lv.grey, std::min(255, lv.grey + 8)});
        const double spacing = std::max(2.5, lv.spacing * e * (line ? 1.8 : 1.0));
        b.Lines(Hatch(m, lv.angle + Jitter(index, 4), spacing, 1.5, 0.5 + Jitter(index, 0.3)), p,
                1e300, nullptr, 500);
    }
    const double main = b.Seconds();
    Pen pen;
    pen.brush = kDarken;
    pen.plainSize = line ? 2 : 1;
    pen.lo = line ? 6 : 5, pen.hi = line ? 11 : 8;
    pen.density = 10;
    b.Colours(line ? Rgb{28, 28, 36} : Rgb{52, 52, 62});
    b.Lines(Outlines(t, 1e9, line ? 8 : 12), pen, main + shares.outline * budget);
    return {b.Take(), main / shares.main};
}

Built Build(const Target& t, const TraceOptions& o, double e, double budget) {
    const bool areas = o.style == Style::Colour || o.style == Style::Soft;
    return areas ? BuildAreas(t, o, e, budget) : BuildPencil(t, o, e, budget);
}

// The palette: greys for the hand and the screen, every colour the drawing lays (so that the
// smudge brush knows the bare paper again when it reads it back), and the picture's own colours
// for what the brushes mix.
std::vector<Rgb> MakePalette(const Target& t, const Drawing& d, bool grey) {
    std::vector<Rgb> out = {{255, 255, 255}, {0, 0, 0}, {90, 90, 90}};
    for (int g = 28; g < 255; g += 28)
        out.push_back({g, g, g});
    std::map<DWORD, long long> laid;
    for (const Drawing::Command& c : d.Commands())
        if (c.opcode == 0) ++laid[c.value & 0xFFFFFF];
    std::vector<std::pair<long long, DWORD>> byUse;
    for (const auto& [v, n] : laid)
        byUse.push_back({-n, v});
    std::stable_sort(byUse.begin(), byUse.end());
    for (const auto& [n, v] : byUse) {
        if (out.size() >= 176) break;
        const Rgb c{int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)};
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
    std::vector<Weighted> h;
    if (grey) {
        for (int g = 0; g < 256; g += 2)
            h.push_back({{g, g, g}, 1});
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
    // The spacing factor of the main layer: wider hatching takes less time. Its time falls as
    // the factor grows, so halving the interval on a log scale finds the smallest that fits.
    double lo = std::log(0.6), hi = std::log(2.4);
    auto fits = [&](double logE) {
        return Build(t, o, std::exp(logE), budget).mainSeconds <= budget;
    };
    if (fits(lo)) {
        hi = lo;
    } else {
        for (int i = 0; i < 10; ++i) {
            const double mid = (lo + hi) / 2;
            (fits(mid) ? hi : lo) = mid;
        }
    }
    Drawing d = std::move(Build(t, o, std::exp(hi), budget).drawing);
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
