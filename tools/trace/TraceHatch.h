// TraceHatch.h - the geometry of traced strokes: areas filled with parallel hatching lines that
// are joined row after row into zig-zag strokes, edges followed into chains, polylines
// simplified, cut and ordered so that the hand travels little between them.
#pragma once

#include <cstdint>
#include <vector>

namespace trace {

struct Pt {
    double x = 0, y = 0;
};
using Polyline = std::vector<Pt>;

// A set of pixels of a picture.
struct Mask {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bits;
    // The bounding box of the set pixels (x1, y1 exclusive), kept by Set.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    Mask() = default;
    Mask(int w, int h) : width(w), height(h), bits(std::size_t(w) * std::size_t(h), 0) {}
    bool At(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && bits[std::size_t(y) * width + x];
    }
    void Set(int x, int y);
    long long Count() const;
};

// Hatching over the mask: lines at `angle` degrees (0 along x, growing toward +y), `spacing`
// apart, shifted by `phase` (0..1 of a spacing), each cut to the mask and shortened by `inset`
// at both ends (a run shorter than that becomes a dot at its middle); lines of neighbouring rows
// whose runs overlap and can be joined inside the mask become one zig-zag polyline. The pen may
// also cross the pixels of `through` (areas that are laid over later anyway): joins may pass
// them, and a line goes on across a gap of them up to two spacings long.
std::vector<Polyline> Hatch(const Mask& mask, double angle, double spacing, double inset,
                            double phase = 0.5, const Mask* through = nullptr);

double Length(const Polyline& line);
// Douglas-Peucker: drops points that lie within `epsilon` of the simplified line.
Polyline Simplify(const Polyline& line, double epsilon);
// Cuts the polyline into pieces of at most `maxLength` (the last piece may be shorter).
std::vector<Polyline> Split(const Polyline& line, double maxLength);
// Points at most `step` apart along the line, and at least `minPoints` in all.
Polyline Resample(const Polyline& line, double step, int minPoints);

// An order for the polylines, each drawn forward or reversed, in which each starts near where
// the previous ended, beginning nearest to `start`.
struct Visit {
    std::size_t index = 0;
    bool reversed = false;
};
std::vector<Visit> TravelOrder(const std::vector<Polyline>& lines, Pt start);

// A grey picture as doubles, row by row.
struct Grey {
    int width = 0, height = 0;
    std::vector<double> v;
    Grey() = default;
    Grey(int w, int h, double fill = 0)
        : width(w), height(h), v(std::size_t(w) * std::size_t(h), fill) {}
    double At(int x, int y) const { return v[std::size_t(y) * width + x]; }
    double& At(int x, int y) { return v[std::size_t(y) * width + x]; }
    double Clamped(int x, int y) const;
};

Grey Blur(const Grey& g, double sigma);

// Edges of a grey picture (Canny: gradient, thinning to the ridge, two thresholds on the
// gradient magnitude), followed into chains of pixel centres, longest first; chains shorter
// than minLength are dropped.
struct EdgeChain {
    Polyline points;
    double strength = 0; // mean gradient magnitude along the chain
};
std::vector<EdgeChain> EdgeChains(const Grey& grey, double high, double low, double minLength);

} // namespace trace
