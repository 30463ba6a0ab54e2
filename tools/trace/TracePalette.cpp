#include "tools/trace/TracePalette.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace trace {

namespace {

const std::array<double, 256>& Linear() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            t[std::size_t(i)] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

double LabF(double t) {
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}

struct Box {
    std::size_t begin = 0, end = 0; // into the sorted histogram
    long long count = 0;
    int widest = 0; // channel
    int range = 0;
};

int Channel(const Rgb& c, int k) {
    return k == 0 ? c.r : k == 1 ? c.g : c.b;
}

Box Measure(const std::vector<Weighted>& h, std::size_t begin, std::size_t end) {
    Box b{begin, end, 0, 0, -1};
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (std::size_t i = begin; i < end; ++i) {
        b.count += h[i].count;
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], Channel(h[i].colour, k));
            hi[k] = std::max(hi[k], Channel(h[i].colour, k));
        }
    }
    for (int k = 0; k < 3; ++k)
        if (hi[k] - lo[k] > b.range) b.range = hi[k] - lo[k], b.widest = k;
    return b;
}

Rgb Mean(const std::vector<Weighted>& h, std::size_t begin, std::size_t end) {
    double s[3] = {0, 0, 0};
    long long n = 0;
    for (std::size_t i = begin; i < end; ++i) {
        s[0] += double(h[i].colour.r) * h[i].count;
        s[1] += double(h[i].colour.g) * h[i].count;
        s[2] += double(h[i].colour.b) * h[i].count;
        n += h[i].count;
    }
    if (n == 0) return {};
    return {int(std::lround(s[0] / n)), int(std::lround(s[1] / n)), int(std::lround(s[2] / n))};
}

} // namespace

Lab ToLab(Rgb c) {
    const auto& lin = Linear();
    const double r = lin[std::size_t(std::clamp(c.r, 0, 255))];
    const double g = lin[std::size_t(std::clamp(c.g, 0, 255))];
    const double b = lin[std::size_t(std::clamp(c.b, 0, 255))];
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const double fx = LabF(x), fy = LabF(y), fz = LabF(z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

std::vector<Weighted> Histogram(const Image& image) {
    std::vector<long long> count(32768, 0);
    std::vector<std::array<long long, 3>> sum(32768, {0, 0, 0});
    for (std::size_t i = 0, n = std::size_t(image.width) * image.height; i < n; ++i) {
        const std::uint8_t* p = &image.rgb[i * 3];
        const int key = ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3);
        ++count[std::size_t(key)];
        for (int k = 0; k < 3; ++k)
            sum[std::size_t(key)][std::size_t(k)] += p[k];
    }
    std::vector<Weighted> out;
    for (std::size_t key = 0; key < count.size(); ++key) {
        const long long n = count[key];
        if (!n) continue;
        out.push_back({{int((sum[key][0] + n / 2) / n), int((sum[key][1] + n / 2) / n),
                        int((sum[key][2] + n / 2) / n)},
                       n});
    }
    return out;
}

std::vector<Rgb> MedianCut(const std::vector<Weighted>& histogram, int count) {
    std::vector<Weighted> h = histogram;
    std::vector<Box> boxes;
    if (h.empty() || count <= 0) return {};
    boxes.push_back(Measure(h, 0, h.size()));
    while (int(boxes.size()) < count) {
        // Split the box with the most pixels times its extent; single colours stay.
        int best = -1;
        double bestScore = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].end - boxes[i].begin < 2) continue;
            const double score = double(boxes[i].count) * boxes[i].range;
            if (score > bestScore) bestScore = score, best = int(i);
        }
        if (best < 0) break;
        const Box b = boxes[std::size_t(best)];
        const int k = b.widest;
        std::stable_sort(h.begin() + long(b.begin), h.begin() + long(b.end),
                         [k](const Weighted& p, const Weighted& q) {
                             return Channel(p.colour, k) < Channel(q.colour, k);
                         });
        long long acc = 0;
        std::size_t cut = b.begin + 1;
        for (std::size_t i = b.begin; i < b.end - 1; ++i) {
            acc += h[i].count;
            cut = i + 1;
            if (acc * 2 >= b.count) break;
        }
        boxes[std::size_t(best)] = Measure(h, b.begin, cut);
        boxes.push_back(Measure(h, cut, b.end));
    }
    std::vector<Rgb> out;
    for (const Box& b : boxes)
        out.push_back(Mean(h, b.begin, b.end));
    return out;
}

int Nearest(const std::vector<Lab>& centres, const Lab& c) {
    int best = 0;
    double bestD = 1e300;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const double d = Distance2(centres[i], c);
        if (d < bestD) bestD = d, best = int(i);
    }
    return best;
}

} // namespace trace
