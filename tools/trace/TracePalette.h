// TracePalette.h - colours for traced drawings: CIE L*a*b* for comparing colours as the eye
// does, and the median-cut palette of a picture.
#pragma once

#include "tools/trace/TraceDrawing.h"
#include "tools/trace/TraceImage.h"

#include <vector>

namespace trace {

struct Lab {
    double l = 100, a = 0, b = 0;
};

Lab ToLab(Rgb c);
// Squared distance in L*a*b*.
inline double Distance2(const Lab& p, const Lab& q) {
    const double dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
    return dl * dl + da * da + db * db;
}
// Luminance 0..255 (Rec. 601 weights), as the similarity figure measures it.
inline double Luma(Rgb c) {
    return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

// A colour and how many pixels it stands for.
struct Weighted {
    Rgb colour;
    long long count = 0;
};

// The colours of a picture, reduced to 5 bits per channel, with their counts and the mean of the
// pixels that fall in each.
std::vector<Weighted> Histogram(const Image& image);

// At most `count` colours that stand for the histogram: boxes of colour space split at the
// weighted median of their widest channel, each giving the mean of its pixels.
std::vector<Rgb> MedianCut(const std::vector<Weighted>& histogram, int count);

// The index of the centre nearest to c.
int Nearest(const std::vector<Lab>& centres, const Lab& c);

} // namespace trace
