// Small pictures that the tracer's tests trace.
#pragma once

#include "tools/trace/Trace.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace test {

inline void Put(trace::Image& im, int x, int y, int r, int g, int b) {
    std::uint8_t* p = im.At(x, y);
    p[0] = std::uint8_t(r), p[1] = std::uint8_t(g), p[2] = std::uint8_t(b);
}

// A busy picture in which every brush and both fills of the tracer take part: a radial glow, a
// dark band with stripes running into the edges, a bright ball.
inline trace::Image Busy(int w, int h) {
    trace::Image im(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = std::hypot(x - w * 0.3, y - h * 0.4) / w;
            int r = int(230 - 300 * d), g = int(210 - 260 * d), b = int(150 + 60 * d);
            if (y > h * 0.65) {
                const int s = (x + y / 2) % 24 < 10 ? 30 : 90;
                r = s, g = s + 20, b = s / 2;
            }
            if (std::hypot(x - w * 0.75, y - h * 0.3) < h * 0.08) r = 250, g = 220, b = 40;
            Put(im, x, y, std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    return im;
}

} // namespace test
