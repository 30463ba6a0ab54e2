#include "tools/trace/TracePaint.h"

#include "tools/trace/TracePalette.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trace {

namespace {

constexpr double kPi = std::numbers::pi;

// A small deterministic variation in -0.5..0.5 for the i-th thing.
double Hash(unsigned i) {
    unsigned h = (i + 1) * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return (h % 10007) / 10006.0 - 0.5;
}

double LumaOf(double r, double g, double b) {
    return 0.299 * r + 0.587 * g + 0.114 * b;
}

// The points of the strokes laid so far in a layer, in cells, for the spacing test.
class Grid {
  public:
    Grid(int w, int h, double cell)
        : cell_(std::max(cell, 1.0)), cols_(int(w / cell_) + 1), rows_(int(h / cell_) + 1),
          cells_(std::size_t(cols_) * rows_) {}
    struct Entry {
        float x, y, arc;
        int id;
    };
    void Add(double x, double y, int id, double arc) {
        cells_[Index(x, y)].push_back({float(x), float(y), float(arc), id});
    }
    // Whether a point of another stroke, or of stroke `id` further than `arcGap` along it from
    // `arc`, lies within `d` of (x, y).
    bool Near(double x, double y, double d, int id, double arc, double arcGap) const {
        const int cx = int(x / cell_), cy = int(y / cell_), r = int(std::ceil(d / cell_));
        for (int j = std::max(0, cy - r); j <= std::min(rows_ - 1, cy + r); ++j)
            for (int i = std::max(0, cx - r); i <= std::min(cols_ - 1, cx + r); ++i)
                for (const Entry& e : cells_[std::size_t(j) * cols_ + i]) {
                    if (e.id == id && std::abs(e.arc - arc) <= arcGap) continue;
                    const double dx = e.x - x, dy = e.y - y;
                    if (dx * dx + dy * dy < d * d) return true;
                }
        return false;
    }

  private:
    std::size_t Index(double x, double y) const {
        const int cx = std::clamp(int(x / cell_), 0, cols_ - 1);
        const int cy = std::clamp(int(y / cell_), 0, rows_ - 1);
        return std::size_t(cy) * cols_ + cx;
    }
    double cell_;
    int cols_, rows_;
    std::vector<std::vector<Entry>> cells_;
};

} // namespace

Field Field::Of(const Grey& luma, double scale, double slant) {
    Field f;
    f.width = luma.width, f.height = luma.height;
    const std::size_t n = luma.v.size();
    f.tx.assign(n, 1), f.ty.assign(n, 0);
    if (f.width < 3 || f.height < 3) return f;
    const Grey g = Blur(luma, 1.0);
    Grey xx(f.width, f.height), xy(f.width, f.height), yy(f.width, f.height);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const double gx =
                (g.Clamped(x + 1, y - 1) + 2 * g.Clamped(x + 1, y) + g.Clamped(x + 1, y + 1) -
                 g.Clamped(x - 1, y - 1) - 2 * g.Clamped(x - 1, y) - g.Clamped(x - 1, y + 1)) /
                8;
            const double gy =
                (g.Clamped(x - 1, y + 1) + 2 * g.Clamped(x, y + 1) + g.Clamped(x + 1, y + 1) -
                 g.Clamped(x - 1, y - 1) - 2 * g.Clamped(x, y - 1) - g.Clamped(x + 1, y - 1)) /
                8;
            xx.At(x, y) = gx * gx, xy.At(x, y) = gx * gy, yy.At(x, y) = gy * gy;
        }
    xx = Blur(xx, scale), xy = Blur(xy, scale), yy = Blur(yy, scale);
    // Where the picture is flat the tensor is weak: the hand's slant wins there.
    const double s = slant * kPi / 180, bias = 0.02;
    const double nx = -std::sin(s), ny = std::cos(s);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = xx.v[i] + bias * nx * nx, b = xy.v[i] + bias * nx * ny,
                     c = yy.v[i] + bias * ny * ny;
        const double normal = 0.5 * std::atan2(2 * b, a - c);
        f.tx[i] = float(-std::sin(normal)), f.ty[i] = float(std::cos(normal));
    }
    return f;
}

void Field::At(double x, double y, double* outX, double* outY) const {
    const int ix = std::clamp(int(x), 0, width - 1), iy = std::clamp(int(y), 0, height - 1);
    const std::size_t i = std::size_t(iy) * width + ix;
    *outX = tx[i], *outY = ty[i];
}

Colours Colours::Of(const Image& im) {
    Colours c;
    c.width = im.width, c.height = im.height;
    for (int k = 0; k < 3; ++k) {
        c.c[std::size_t(k)] = Grey(im.width, im.height);
        for (std::size_t i = 0; i < c.c[std::size_t(k)].v.size(); ++i)
            c.c[std::size_t(k)].v[i] = im.rgb[i * 3 + std::size_t(k)];
    }
    return c;
}

Colours Colours::Blurred(double sigma) const {
    Colours out = *this;
    for (Grey& g : out.c)
        g = Blur(g, sigma);
    return out;
}

Rgb Colours::At(int x, int y) const {
    x = std::clamp(x, 0, width - 1), y = std::clamp(y, 0, height - 1);
    auto v = [&](int k) {
        return std::clamp(int(std::lround(c[std::size_t(k)].At(x, y))), 0, 255);
    };
    return {v(0), v(1), v(2)};
}

double Colours::Luma(int x, int y) const {
    x = std::clamp(x, 0, width - 1), y = std::clamp(y, 0, height - 1);
    return LumaOf(c[0].At(x, y), c[1].At(x, y), c[2].At(x, y));
}

const Colours& References::Blurred(double sigma) {
    for (const auto& [s, c] : blurred_)
        if (s == sigma) return c;
    blurred_.emplace_back(sigma, picture_.Blurred(sigma));
    return blurred_.back().second;
}

Painter::Painter(References& picture, const Field& field, const Field& broad, Rgb paper)
    : w_(picture.Picture().width), h_(picture.Picture().height), picture_(picture), field_(field),
      broad_(broad) {
    paper_ = picture.Picture();
    for (int k = 0; k < 3; ++k)
        std::fill(paper_.c[std::size_t(k)].v.begin(), paper_.c[std::size_t(k)].v.end(),
                  k == 0   ? paper.r
                  : k == 1 ? paper.g
                           : paper.b);
}

void Painter::Lay(const Polyline& line, Rgb colour, int brush, double width) {
    // What the brushes leave: the soft brush lays its colour over most of the pixels it
    // crosses, the darken brush keeps the darker of its colour and the paper.
    const double cover = brush == BRUSH_DARKEN ? 0.85 : 0.95;
    const double r = std::max(0.5, width / 2);
    const int ri = int(std::ceil(r));
    const double col[3] = {double(colour.r), double(colour.g), double(colour.b)};
    if (line.empty()) return;
    double bx0 = line[0].x, by0 = line[0].y, bx1 = bx0, by1 = by0;
    for (const Pt& p : line)
        bx0 = std::min(bx0, p.x), by0 = std::min(by0, p.y), bx1 = std::max(bx1, p.x),
        by1 = std::max(by1, p.y);
    const int ox = int(bx0) - ri - 1, oy = int(by0) - ri - 1;
    const int bw = int(bx1) - ox + ri + 2, bh = int(by1) - oy + ri + 2;
    std::vector<std::uint8_t> done(std::size_t(bw) * std::size_t(bh), 0);
    for (const Pt& p : Resample(line, 1.0, 2)) {
        const int cx = int(p.x), cy = int(p.y);
        for (int y = cy - ri; y <= cy + ri; ++y)
            for (int x = cx - ri; x <= cx + ri; ++x) {
                if (x < 0 || y < 0 || x >= w_ || y >= h_) continue;
                if ((x - p.x) * (x - p.x) + (y - p.y) * (y - p.y) > r * r) continue;
                std::uint8_t& d = done[std::size_t(y - oy) * std::size_t(bw) + std::size_t(x - ox)];
                if (d) continue;
                d = 1;
                for (int k = 0; k < 3; ++k) {
                    double& v = paper_.c[std::size_t(k)].At(x, y);
                    const double laid = brush == BRUSH_DARKEN ? std::min(v, col[k]) : col[k];
                    v += (laid - v) * cover;
                }
            }
    }
}

std::vector<Stroke> Painter::Paint(const Layer& L) {
    std::vector<Stroke> out;
    if (w_ < 4 || h_ < 4) return out;
    const Colours& ref = picture_.Blurred(L.sigma);
    const Colours& sharp = picture_.Blurred(1.2);
    const Colours cur = paper_.Blurred(std::max(1.0, L.spacing * 0.6));
    const bool darken = L.brush == BRUSH_DARKEN;
    // How much the picture still wants at a pixel: darker for the darken brush; darker or of
    // another colour for the soft brush, which covers what lies below.
    auto need = [&](int x, int y) {
        const double dl = cur.Luma(x, y) - ref.Luma(x, y);
        // Near-white parts are left as the paper leaves them, as long as it is lighter.
        if (ref.Luma(x, y) >= 236 && dl >= 0) return 0.0;
        if (L.lighten) return -dl;
        if (darken || L.grey) return darken ? dl : std::abs(dl);
        double d = std::abs(dl);
        for (int k = 0; k < 3; ++k)
            d = std::max(
                d, 0.6 * std::abs(cur.c[std::size_t(k)].At(x, y) - ref.c[std::size_t(k)].At(x, y)));
        return d;
    };
    auto separation = [&](double tone) {
        return std::max(1.5, L.spacing * (1 + L.toneSpread * (2 * tone / 255 - 1)));
    };
    Grid grid(w_, h_, std::max(2.0, L.spacing * 0.5));
    const double step = 1.5;
    const double turnLimit = 14 * kPi / 180, totalTurnLimit = (L.follow ? 330 : 150) * kPi / 180;
    // Moves a point across the isophotes toward the tone `tone`, by at most half a pixel.
    auto steer = [&](double* x, double* y, double tone) {
        const int ix = int(*x), iy = int(*y);
        const double gx = (ref.Luma(ix + 1, iy) - ref.Luma(ix - 1, iy)) / 2;
        const double gy = (ref.Luma(ix, iy + 1) - ref.Luma(ix, iy - 1)) / 2;
        const double g2 = gx * gx + gy * gy;
        if (g2 < 1) return;
        const double k = (tone - ref.Luma(ix, iy)) / g2;
        double mx = gx * k, my = gy * k;
        const double m = std::hypot(mx, my);
        if (m > 0.5) mx *= 0.5 / m, my *= 0.5 / m;
        *x += mx, *y += my;
    };
    const double ca = std::cos(L.angle * kPi / 180), sa = std::sin(L.angle * kPi / 180);
    auto direction = [&](double x, double y, double* dx, double* dy) {
        double fx = 0, fy = 0;
        if (L.straight)
            fx = std::sqrt(0.5), fy = -std::sqrt(0.5);
        else
            (L.broad ? broad_ : field_).At(x, y, &fx, &fy);
        *dx = fx * ca - fy * sa, *dy = fx * sa + fy * ca;
    };
    const double seedStep = std::max(1.0, L.spacing * 0.5);
    unsigned seedIndex = 0;
    int id = 0;
    for (double sy = seedStep / 2; sy < h_ - 1; sy += seedStep)
        for (double sx = seedStep / 2; sx < w_ - 1; sx += seedStep, ++seedIndex) {
            const double px = std::clamp(sx + Hash(seedIndex) * seedStep, 1.0, w_ - 2.0);
            const double py = std::clamp(sy + Hash(seedIndex * 7 + 3) * seedStep, 1.0, h_ - 2.0);
            const int ix = int(px), iy = int(py);
            if (need(ix, iy) < L.need) continue;
            const double tone = ref.Luma(ix, iy);
            if (std::abs(sharp.Luma(ix, iy) - tone) > (L.lighten ? 16 : 1e9) ||
                sharp.Luma(ix, iy) - tone > 12)
                continue;
            const double sep = separation(tone);
            if (grid.Near(px, py, sep, -1, 0, 0)) continue;
            const Rgb seedColour = ref.At(ix, iy);
            auto stray = [&](int x, int y) {
                const Rgb c = ref.At(x, y);
                if (L.grey) return std::abs(ref.Luma(x, y) - tone);
                return double(std::max({std::abs(c.r - seedColour.r), std::abs(c.g - seedColour.g),
                                        std::abs(c.b - seedColour.b)}));
            };
            const double halfWidth = std::max(1.0, L.width / 2 - 1);
            // Grows the stroke one way from the seed; answers the points after the seed.
            auto grow = [&](double sign, double maxLength) {
                Polyline pts;
                double x = px, y = py, dx = 0, dy = 0;
                direction(x, y, &dx, &dy);
                dx *= sign, dy *= sign;
                double length = 0, turned = 0;
                while (length + step <= maxLength) {
                    double ndx = 0, ndy = 0;
                    direction(x, y, &ndx, &ndy);
                    if (ndx * dx + ndy * dy < 0) ndx = -ndx, ndy = -ndy;
                    double turn = std::acos(std::clamp(ndx * dx + ndy * dy, -1.0, 1.0));
                    if (L.follow && turn > turnLimit) {
                        // Turned no sharper than the pen may: the steering brings it back.
                        const double cross = dx * ndy - dy * ndx;
                        const double a = cross < 0 ? -turnLimit : turnLimit;
                        ndx = dx * std::cos(a) - dy * std::sin(a);
                        ndy = dx * std::sin(a) + dy * std::cos(a);
                        turn = turnLimit;
                    }
                    if (turn > turnLimit || turned + turn > totalTurnLimit) break;
                    double nx = x + ndx * step, ny = y + ndy * step;
                    if (L.follow) steer(&nx, &ny, tone);
                    if (nx < 1 || ny < 1 || nx > w_ - 2 || ny > h_ - 2) break;
                    const int jx = int(nx), jy = int(ny);
                    const double s = separation(ref.Luma(jx, jy));
                    if (grid.Near(nx, ny, L.crowd * s, id, 0, 1e9)) break;
                    if (stray(jx, jy) > L.tolerance) break;
                    // Lighter parts beside the line stay uncovered. (Measured on the picture
                    // barely blurred: the layer's blur would let a dark stroke creep into the
                    // rim of a light shape.)
                    // A stroke that lightens covers a part of one light tone only, its whole
                    // width: it would leave a lighter part beside it darker than it is.
                    bool light = sharp.Luma(jx, jy) - tone > 12;
                    if (L.lighten) {
                        for (const double side : {-L.width / 2, 0.0, L.width / 2}) {
                            const int qx = int(nx - ndy * side), qy = int(ny + ndx * side);
                            if (std::abs(sharp.Luma(qx, qy) - tone) > 16) light = true;
                        }
                    } else {
                        for (const double side : {-halfWidth, halfWidth}) {
                            const int qx = int(nx - ndy * side), qy = int(ny + ndx * side);
                            if (sharp.Luma(qx, qy) - tone > L.lightLimit) light = true;
                        }
                    }
                    if (light) break;
                    turned += turn;
                    x = nx, y = ny, dx = ndx, dy = ndy, length += step;
                    pts.push_back({x, y});
                }
                return pts;
            };
            Polyline ahead = grow(1, L.maxLength);
            Polyline behind = grow(-1, L.maxLength - step * double(ahead.size()));
            Polyline line(behind.rbegin(), behind.rend());
            line.push_back({px, py});
            line.insert(line.end(), ahead.begin(), ahead.end());
            if (Length(line) < L.minLength) continue;
            // The picture (t) and the paper (k) along the stroke.
            double t[3] = {0, 0, 0}, k[3] = {0, 0, 0};
            for (const Pt& p : line)
                for (int c = 0; c < 3; ++c) {
                    t[c] += ref.c[std::size_t(c)].At(int(p.x), int(p.y));
                    k[c] += cur.c[std::size_t(c)].At(int(p.x), int(p.y));
                }
            const double n = double(line.size());
            for (int c = 0; c < 3; ++c)
                t[c] /= n, k[c] /= n;
            if (L.grey) {
                const double tl = LumaOf(t[0], t[1], t[2]), kl = LumaOf(k[0], k[1], k[2]);
                for (int c = 0; c < 3; ++c)
                    t[c] = tl, k[c] = kl;
            }
            // The picture's own colour: a deeper one, to make up for what shows between
            // sparse strokes, would stand out as stripes when seen from a step back. Graphite
            // cannot lighten what lies there.
            double colour[3];
            for (int c = 0; c < 3; ++c)
                colour[c] = std::clamp(darken ? std::min(t[c], k[c]) : t[c], 0.0, 255.0);
            Rgb rgb{int(std::lround(colour[0])), int(std::lround(colour[1])),
                    int(std::lround(colour[2]))};
            if (L.grey) {
                const int g = int(std::lround(LumaOf(colour[0], colour[1], colour[2])));
                rgb = {g, g, std::min(255, g + 6)};
            }
            Stroke s;
            s.points = line;
            s.colour = rgb;
            s.lo = L.lo, s.hi = L.hi;
            if (L.pressureFromTone) {
                const double dark = 1 - trace::Luma(rgb) / 255.0;
                s.hi = int(std::lround(L.lo + (L.hi - L.lo) * (0.35 + 0.65 * dark)));
            }
            double arc = 0;
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (i) arc += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
                grid.Add(line[i].x, line[i].y, id, arc);
            }
            double gain = 0;
            for (const Pt& p : line)
                gain += need(int(p.x), int(p.y));
            s.benefit = gain * step;
            out.push_back(std::move(s));
            ++id;
        }
    return out;
}

} // namespace trace
