#include "tools/trace/TraceHatch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trace {

void Mask::Set(int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    if (x1 <= x0 || y1 <= y0) {
        x0 = x, y0 = y, x1 = x + 1, y1 = y + 1;
    } else {
        x0 = std::min(x0, x), y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
    }
    bits[std::size_t(y) * width + x] = 1;
}

long long Mask::Count() const {
    long long n = 0;
    for (std::uint8_t b : bits)
        n += b;
    return n;
}

namespace {

struct Run {
    double u0, u1;
};

struct Chain {
    Polyline points;
    int line = 0;
    Run last{0, 0};
    bool atEnd = true; // the chain stops at the u1 end of its last run
    bool open = true;
};

} // namespace

std::vector<Polyline> Hatch(const Mask& mask, double angle, double spacing, double inset,
                            double phase, const Mask* through) {
    std::vector<Polyline> out;
    if (mask.x1 <= mask.x0 || mask.y1 <= mask.y0 || spacing <= 0) return out;
    const double a = angle * std::numbers::pi / 180.0;
    const double dx = std::cos(a), dy = std::sin(a);
    const double nx = -dy, ny = dx;
    double umin = 1e300, umax = -1e300, vmin = 1e300, vmax = -1e300;
    for (int cx : {mask.x0, mask.x1})
        for (int cy : {mask.y0, mask.y1}) {
            umin = std::min(umin, cx * dx + cy * dy), umax = std::max(umax, cx * dx + cy * dy);
            vmin = std::min(vmin, cx * nx + cy * ny), vmax = std::max(vmax, cx * nx + cy * ny);
        }
    auto point = [&](double u, double v) { return Pt{u * dx + v * nx, u * dy + v * ny}; };
    auto inside = [&](Pt p) { return mask.At(int(std::floor(p.x)), int(std::floor(p.y))); };
    auto crossable = [&](Pt p) {
        return inside(p) || (through && through->At(int(std::floor(p.x)), int(std::floor(p.y))));
    };
    auto joinable = [&](Pt p, Pt q) {
        const double len = std::hypot(q.x - p.x, q.y - p.y);
        const int n = std::max(1, int(std::ceil(len)));
        int in = 0;
        for (int i = 0; i <= n; ++i)
            in += crossable(Pt{p.x + (q.x - p.x) * i / n, p.y + (q.y - p.y) * i / n});
        return in * 5 >= (n + 1) * 4;
    };

    std::vector<Chain> chains;
    int line = 0;
    for (double v = vmin + phase * spacing; v <= vmax; v += spacing, ++line) {
        std::vector<Run> runs;
        bool in = false;
        double start = 0;
        for (double u = umin; u <= umax + 1; u += 1.0) {
            const bool now = u <= umax && inside(point(u, v));
            if (now && !in) start = u;
            if (!now && in) runs.push_back({start, u - 1});
            in = now;
        }
        if (through && runs.size() > 1) {
            std::vector<Run> merged{runs[0]};
            for (std::size_t i = 1; i < runs.size(); ++i) {
                Run& last = merged.back();
                bool cross = runs[i].u0 - last.u1 <= 2 * spacing;
                for (double u = last.u1 + 1; cross && u < runs[i].u0; u += 1.0)
                    cross = crossable(point(u, v));
                if (cross)
                    last.u1 = runs[i].u1;
                else
                    merged.push_back(runs[i]);
            }
            runs = std::move(merged);
        }
        // An end that meets an area laid later reaches a pixel into it, so that no paper shows
        // between the two; any other end stays `inset` inside.
        auto later = [&](double u) {
            const Pt p = point(u, v);
            return through && through->At(int(std::floor(p.x)), int(std::floor(p.y)));
        };
        for (Run& r : runs) {
            const double in0 = later(r.u0 - 1) ? -1 : inset, in1 = later(r.u1 + 1) ? -1 : inset;
            if (r.u1 - r.u0 < in0 + in1) {
                const double mid = (r.u0 + r.u1) / 2;
                r = {mid - 0.5, mid + 0.5};
            } else {
                r.u0 += in0, r.u1 -= in1;
            }
        }
        for (const Run& r : runs) {
            Chain* into = nullptr;
            for (Chain& c : chains) {
                if (!c.open || c.line != line - 1) continue;
                if (r.u0 > c.last.u1 + spacing || r.u1 < c.last.u0 - spacing) continue;
                const Pt end = c.points.back();
                const Pt entry = point(c.atEnd ? r.u1 : r.u0, v);
                if (!joinable(end, entry)) continue;
                into = &c;
                break;
            }
            if (into) {
                const bool atEnd = !into->atEnd;
                into->points.push_back(point(into->atEnd ? r.u1 : r.u0, v));
                into->points.push_back(point(atEnd ? r.u1 : r.u0, v));
                into->atEnd = atEnd;
                into->last = r;
                into->line = line;
            } else {
                Chain c;
                c.points = {point(r.u0, v), point(r.u1, v)};
                c.line = line;
                c.last = r;
                chains.push_back(std::move(c));
            }
        }
        for (Chain& c : chains)
            if (c.open && c.line < line) {
                c.open = false;
                out.push_back(std::move(c.points));
            }
        std::erase_if(chains, [](const Chain& c) { return !c.open; });
    }
    for (Chain& c : chains)
        out.push_back(std::move(c.points));
    return out;
}

double Length(const Polyline& line) {
    double len = 0;
    for (std::size_t i = 1; i < line.size(); ++i)
        len += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
    return len;
}

Polyline Simplify(const Polyline& line, double epsilon) {
    if (line.size() < 3) return line;
    std::vector<char> keep(line.size(), 0);
    keep.front() = keep.back() = 1;
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, line.size() - 1}};
    while (!stack.empty()) {
        const auto [i, j] = stack.back();
        stack.pop_back();
        if (j <= i + 1) continue;
        const Pt a = line[i], b = line[j];
        const double lx = b.x - a.x, ly = b.y - a.y, len = std::hypot(lx, ly);
        double worst = -1;
        std::size_t at = i;
        for (std::size_t k = i + 1; k < j; ++k) {
            const double d = len > 1e-9
                                 ? std::abs((line[k].x - a.x) * ly - (line[k].y - a.y) * lx) / len
                                 : std::hypot(line[k].x - a.x, line[k].y - a.y);
            if (d > worst) worst = d, at = k;
        }
        if (worst > epsilon) {
            keep[at] = 1;
            stack.push_back({i, at});
            stack.push_back({at, j});
        }
    }
    Polyline out;
    for (std::size_t k = 0; k < line.size(); ++k)
        if (keep[k]) out.push_back(line[k]);
    return out;
}

std::vector<Polyline> Split(const Polyline& line, double maxLength) {
    std::vector<Polyline> out;
    if (line.size() < 2 || maxLength <= 0) return {line};
    const double total = Length(line);
    const int pieces = std::max(1, int(std::ceil(total / maxLength)));
    const double each = total / pieces;
    Polyline cur{line[0]};
    double acc = 0;
    for (std::size_t i = 1; i < line.size(); ++i) {
        Pt a = line[i - 1];
        const Pt b = line[i];
        double seg = std::hypot(b.x - a.x, b.y - a.y);
        while (acc + seg > each && int(out.size()) < pieces - 1) {
            const double t = (each - acc) / seg;
            const Pt cut{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            cur.push_back(cut);
            out.push_back(std::move(cur));
            cur = {cut};
            seg -= each - acc;
            a = cut;
            acc = 0;
        }
        acc += seg;
        cur.push_back(b);
    }
    if (cur.size() >= 2) out.push_back(std::move(cur));
    return out;
}

Polyline Resample(const Polyline& line, double step, int minPoints) {
    if (line.size() < 2) return line;
    const double total = Length(line);
    // Every corner stays; segments are divided evenly, finer when the stroke needs more points.
    step = std::max(step, 0.25);
    if (total > 0 && total / step + 1 < minPoints) step = total / std::max(minPoints - 1, 1);
    Polyline out{line[0]};
    for (std::size_t i = 1; i < line.size(); ++i) {
        const Pt a = line[i - 1], b = line[i];
        const int n = std::max(1, int(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / step - 1e-9)));
        for (int k = 1; k <= n; ++k)
            out.push_back({a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n});
    }
    while (int(out.size()) < minPoints)
        out.push_back(out.back());
    return out;
}

std::vector<Visit> TravelOrder(const std::vector<Polyline>& lines, Pt start) {
    std::vector<Visit> out;
    std::vector<char> done(lines.size(), 0);
    Pt at = start;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        Visit best;
        double bestD = 1e300;
        for (std::size_t j = 0; j < lines.size(); ++j) {
            if (done[j] || lines[j].empty()) continue;
            const double ds = std::hypot(lines[j].front().x - at.x, lines[j].front().y - at.y);
            const double de = std::hypot(lines[j].back().x - at.x, lines[j].back().y - at.y);
            if (ds < bestD) bestD = ds, best = {j, false};
            if (de < bestD) bestD = de, best = {j, true};
        }
        if (bestD == 1e300) break;
        done[best.index] = 1;
        out.push_back(best);
        at = best.reversed ? lines[best.index].front() : lines[best.index].back();
    }
    return out;
}

double Grey::Clamped(int x, int y) const {
    return At(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
}

Grey Blur(const Grey& g, double sigma) {
    if (sigma <= 0 || g.width == 0) return g;
    const int r = std::max(1, int(std::ceil(sigma * 3)));
    std::vector<double> k(std::size_t(2 * r + 1));
    double total = 0;
    for (int i = -r; i <= r; ++i)
        total += k[std::size_t(i + r)] = std::exp(-i * i / (2 * sigma * sigma));
    for (double& w : k)
        w /= total;
    // Each sum runs over the taps in the same order as a clamped read of every tap would, so the
    // result is the same to the bit; only the reads go straight to the row where no tap can fall
    // outside it.
    const int w = g.width, h = g.height;
    Grey across(w, h), out(w, h);
    const double* kw = k.data() + r; // kw[i] for i in -r..r
    for (int y = 0; y < h; ++y) {
        const double* row = g.v.data() + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            double s = 0;
            if (x - r >= 0 && x + r < w)
                for (int i = -r; i <= r; ++i)
                    s += kw[i] * row[x + i];
            else
                for (int i = -r; i <= r; ++i)
                    s += kw[i] * row[std::clamp(x + i, 0, w - 1)];
            across.At(x, y) = s;
        }
    }
    std::vector<const double*> rows(std::size_t(2 * r + 1));
    for (int y = 0; y < h; ++y) {
        for (int i = -r; i <= r; ++i)
            rows[std::size_t(i + r)] =
                across.v.data() + std::size_t(std::clamp(y + i, 0, h - 1)) * std::size_t(w);
        double* o = out.v.data() + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int i = 0; i <= 2 * r; ++i)
                s += k[std::size_t(i)] * rows[std::size_t(i)][x];
            o[x] = s;
        }
    }
    return out;
}

std::vector<EdgeChain> EdgeChains(const Grey& g, double high, double low, double minLength) {
    const int w = g.width, h = g.height;
    std::vector<EdgeChain> out;
    if (w < 3 || h < 3) return out;
    Grey mag(w, h);
    std::vector<std::uint8_t> dir(std::size_t(w) * h, 0);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const double gx = (g.At(x + 1, y - 1) + 2 * g.At(x + 1, y) + g.At(x + 1, y + 1)) -
                              (g.At(x - 1, y - 1) + 2 * g.At(x - 1, y) + g.At(x - 1, y + 1));
            const double gy = (g.At(x - 1, y + 1) + 2 * g.At(x, y + 1) + g.At(x + 1, y + 1)) -
                              (g.At(x - 1, y - 1) + 2 * g.At(x, y - 1) + g.At(x + 1, y - 1));
            mag.At(x, y) = std::hypot(gx, gy) / 4;
            double a = std::atan2(gy, gx) * 180 / std::numbers::pi;
            if (a < 0) a += 180;
            dir[std::size_t(y) * w + x] = a < 22.5 || a >= 157.5 ? 0
                                          : a < 67.5             ? 1
                                          : a < 112.5            ? 2
                                                                 : 3;
        }
    // Thin to the ridge of the gradient, then keep weak pixels joined to strong ones.
    std::vector<std::uint8_t> edge(std::size_t(w) * h, 0); // 1 weak, 2 strong
    static const int kStep[4][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}};
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const double m = mag.At(x, y);
            if (m < low) continue;
            const int* s = kStep[dir[std::size_t(y) * w + x]];
            if (m < mag.At(x + s[0], y + s[1]) || m <= mag.At(x - s[0], y - s[1])) continue;
            edge[std::size_t(y) * w + x] = m >= high ? 2 : 1;
        }
    std::vector<int> stack;
    for (int i = 0; i < w * h; ++i)
        if (edge[std::size_t(i)] == 2) stack.push_back(i);
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const int x = i % w, y = i / w;
        for (int oy = -1; oy <= 1; ++oy)
            for (int ox = -1; ox <= 1; ++ox) {
                const int nx = x + ox, ny = y + oy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                std::uint8_t& e = edge[std::size_t(ny) * w + nx];
                if (e == 1) e = 2, stack.push_back(ny * w + nx);
            }
    }
    auto on = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && edge[std::size_t(y) * w + x] == 2;
    };
    auto neighbours = [&](int x, int y) {
        int n = 0;
        for (int oy = -1; oy <= 1; ++oy)
            for (int ox = -1; ox <= 1; ++ox)
                n += (ox || oy) && on(x + ox, y + oy);
        return n;
    };
    // Follow chains from their ends first, then whatever is left (closed loops).
    static const int kOrder[8][2] = {{1, 0}, {0, 1},  {-1, 0},  {0, -1},
                                     {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    auto follow = [&](int x, int y) {
        EdgeChain c;
        double sum = 0;
        while (true) {
            edge[std::size_t(y) * w + x] = 3;
            c.points.push_back({x + 0.5, y + 0.5});
            sum += mag.At(x, y);
            bool moved = false;
            for (const auto& o : kOrder)
                if (on(x + o[0], y + o[1])) {
                    x += o[0], y += o[1], moved = true;
                    break;
                }
            if (!moved) break;
        }
        c.strength = sum / double(c.points.size());
        if (Length(c.points) >= minLength) out.push_back(std::move(c));
    };
    for (int pass = 0; pass < 2; ++pass)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (on(x, y) && (pass == 1 || neighbours(x, y) == 1)) follow(x, y);
    std::stable_sort(out.begin(), out.end(), [](const EdgeChain& a, const EdgeChain& b) {
        return a.points.size() > b.points.size();
    });
    return out;
}

} // namespace trace
