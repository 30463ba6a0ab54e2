// Scale.h - where a display mode lands in a window, and the smooth reduction for windows that are
// smaller than the mode.
//
// A mode that fits is enlarged by the largest whole factor that fits and centred; each mode pixel
// becomes a square of factor x factor window pixels. A mode that does not fit is reduced, keeping
// its proportions, to the largest size that fits, and each window pixel is the average of the
// block of mode pixels it covers (area averaging: no pixel of the mode is dropped). The rest of
// the window is the desk the picture lies on: each margin takes the colour that holds most of the
// picture's edge beside it, so that the picture's own background runs on to the window's edges.
// No toolkit is needed here, so the tests check it without one.
#pragma once

#include "platform/Types.h"
#include "platform/graphics/Rect.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qtb {

struct Fit {
    int factor = 1; // whole enlargement, or 0 when the picture is reduced
    RECT target{};  // where the picture lands in the window
    int srcW = 0, srcH = 0;
};

inline Fit FitPicture(int srcW, int srcH, int winW, int winH) {
    Fit f;
    f.srcW = std::max(srcW, 0);
    f.srcH = std::max(srcH, 0);
    winW = std::max(winW, 0);
    winH = std::max(winH, 0);
    if (f.srcW == 0 || f.srcH == 0 || winW == 0 || winH == 0) {
        f.factor = 1;
        return f;
    }
    int w, h;
    f.factor = std::min(winW / f.srcW, winH / f.srcH);
    if (f.factor >= 1) {
        w = f.srcW * f.factor;
        h = f.srcH * f.factor;
    } else if (std::int64_t(f.srcW) * winH > std::int64_t(f.srcH) * winW) {
        w = winW;
        h = std::max(1, int(std::int64_t(f.srcH) * winW / f.srcW));
    } else {
        h = winH;
        w = std::max(1, int(std::int64_t(f.srcW) * winH / f.srcH));
    }
    int x = (winW - w) / 2, y = (winH - h) / 2;
    f.target = RECT{x, y, x + w, y + h};
    return f;
}

inline int TargetWidth(const Fit& f) {
    return f.target.right - f.target.left;
}
inline int TargetHeight(const Fit& f) {
    return f.target.bottom - f.target.top;
}

// The first mode pixel of the block that target pixel d (counted from the target's edge) covers.
inline int BlockStart(int d, int src, int dst) {
    return int(std::int64_t(d) * src / dst);
}

// The target pixels, relative to the target's corner, that a change of the mode's rectangle
// `changed` reaches.
inline RECT ReducedRect(const Fit& f, const RECT& changed) {
    const int tw = TargetWidth(f), th = TargetHeight(f);
    if (tw <= 0 || th <= 0) return RECT{};
    // Target pixel d covers [BlockStart(d), BlockStart(d + 1)); the ones that meet the change:
    auto first = [](int s, int src, int dst) { return int(std::int64_t(s) * dst / src); };
    auto last = [](int e, int src, int dst) {
        return int((std::int64_t(e) * dst + src - 1) / src);
    };
    RECT r{first(changed.left, f.srcW, tw), first(changed.top, f.srcH, th),
           last(changed.right, f.srcW, tw), last(changed.bottom, f.srcH, th)};
    RECT whole{0, 0, tw, th};
    IntersectRect(&r, &r, &whole);
    return r;
}

// The window rectangle that shows the mode's rectangle `changed`.
inline RECT WindowRect(const Fit& f, const RECT& changed) {
    RECT r;
    if (f.factor >= 1) {
        r = RECT{changed.left * f.factor, changed.top * f.factor, changed.right * f.factor,
                 changed.bottom * f.factor};
    } else {
        r = ReducedRect(f, changed);
    }
    OffsetRect(&r, f.target.left, f.target.top);
    return r;
}

// Writes n mode pixels `in`, each as `factor` words, into `out`.
inline void EnlargeRow(const std::uint32_t* in, std::size_t n, std::size_t factor,
                       std::uint32_t* out) {
    if (factor == 1) {
        std::copy(in, in + n, out);
    } else if (factor == 2) {
        // Blocks of a fixed size in a local array are what the compiler turns into vector
        // shuffles and stores: twice as fast as pixel by pixel.
        constexpr std::size_t kBlock = 8;
        std::size_t x = 0;
        for (; x + kBlock <= n; x += kBlock) {
            std::uint32_t pairs[2 * kBlock];
            for (std::size_t i = 0; i < kBlock; ++i)
                pairs[2 * i] = pairs[2 * i + 1] = in[x + i];
            std::memcpy(out + 2 * x, pairs, sizeof pairs);
        }
        for (; x < n; ++x)
            out[2 * x] = out[2 * x + 1] = in[x];
    } else {
        for (std::size_t x = 0; x < n; ++x)
            std::fill_n(out + x * factor, factor, in[x]);
    }
}

// Writes the mode pixels of `part` of `src` (`srcStride` words a row) enlarged by the whole
// `factor` into `dst`, the target's corner in the window's picture (`dstStride` words a row):
// each becomes a square of factor x factor words. Nothing outside those squares is written.
// The toolkit's general scaling costs several times this for the few rectangles of a frame.
inline void Enlarge(const std::uint32_t* src, std::size_t srcStride, int factor, std::uint32_t* dst,
                    std::size_t dstStride, const RECT& part) {
    if (factor < 1 || IsRectEmpty(&part)) return;
    const std::size_t k = std::size_t(factor);
    const std::size_t n = std::size_t(part.right - part.left);
    for (int y = part.top; y < part.bottom; ++y) {
        const std::uint32_t* in = src + std::size_t(y) * srcStride + std::size_t(part.left);
        std::uint32_t* out = dst + std::size_t(y) * k * dstStride + std::size_t(part.left) * k;
        EnlargeRow(in, n, k, out);
        for (std::size_t j = 1; j < k; ++j)
            std::copy(out, out + n * k, out + j * dstStride);
    }
}

// Writes the window pixels `part` (target pixels, relative to the target's corner) of `src`
// enlarged by the whole `factor` into `dst`, the picture of `part` alone (`dstStride` words a
// row): squares that `part` cuts are written only as far as it reaches. So a frame can be sent
// in pictures of a few rows each.
inline void EnlargeClipped(const std::uint32_t* src, std::size_t srcStride, int factor,
                           const RECT& part, std::uint32_t* dst, std::size_t dstStride) {
    if (factor < 1 || IsRectEmpty(&part)) return;
    const int k = factor;
    const std::size_t n = std::size_t(part.right - part.left);
    // The square cut at the left, the whole ones, the one cut at the right.
    const int lead =
        part.left % k == 0 ? 0 : std::min(part.right, (part.left / k + 1) * k) - part.left;
    const int whole = (part.right - part.left - lead) / k;
    const int tail = part.right - part.left - lead - whole * k;
    const std::uint32_t* previous = nullptr;
    int previousRow = -1;
    for (int y = part.top; y < part.bottom; ++y, dst += dstStride) {
        const int my = y / k;
        if (my == previousRow) {
            std::copy(previous, previous + n, dst);
            continue;
        }
        const std::uint32_t* in = src + std::size_t(my) * srcStride;
        std::uint32_t* out = std::fill_n(dst, lead, in[part.left / k]);
        const int x = part.left + lead;
        EnlargeRow(in + x / k, std::size_t(whole), std::size_t(k), out);
        std::fill_n(out + std::size_t(whole) * std::size_t(k), tail, in[(part.right - 1) / k]);
        previous = dst;
        previousRow = my;
    }
}

// Fills rectangle `r` (relative to the target's corner, within it) of the reduced picture `dst`
// (0x??RRGGBB words, `dstStride` words a row) with the average of each pixel's block of the mode
// picture `src` (`srcStride` words a row). The top byte of the result is 0xFF.
inline void ReduceArea(const std::uint32_t* src, std::size_t srcStride, const Fit& f,
                       std::uint32_t* dst, std::size_t dstStride, const RECT& r) {
    const int tw = TargetWidth(f), th = TargetHeight(f);
    for (int dy = r.top; dy < r.bottom; ++dy) {
        const int y0 = BlockStart(dy, f.srcH, th);
        const int y1 = std::max(y0 + 1, BlockStart(dy + 1, f.srcH, th));
        std::uint32_t* out = dst + std::size_t(dy) * dstStride;
        for (int dx = r.left; dx < r.right; ++dx) {
            const int x0 = BlockStart(dx, f.srcW, tw);
            const int x1 = std::max(x0 + 1, BlockStart(dx + 1, f.srcW, tw));
            std::uint32_t red = 0, green = 0, blue = 0;
            for (int y = y0; y < y1; ++y) {
                const std::uint32_t* in = src + std::size_t(y) * srcStride;
                for (int x = x0; x < x1; ++x) {
                    const std::uint32_t p = in[x];
                    red += (p >> 16) & 0xFF;
                    green += (p >> 8) & 0xFF;
                    blue += p & 0xFF;
                }
            }
            const std::uint32_t n = std::uint32_t((y1 - y0) * (x1 - x0));
            out[dx] = 0xFF000000u | ((red + n / 2) / n) << 16 | ((green + n / 2) / n) << 8 |
                      (blue + n / 2) / n;
        }
    }
}

// The sides of the picture, for its edges and the margins beside them.
enum Side { kTop, kBottom, kLeft, kRight, kSides };

// The window's margins around the target: the top and bottom ones run the window's full width,
// the left and right ones the target's height. Empty where the picture reaches the window's edge.
inline std::array<RECT, kSides> MarginRects(const Fit& f, int winW, int winH) {
    const RECT& t = f.target;
    std::array<RECT, kSides> m;
    m[kTop] = RECT{0, 0, winW, t.top};
    m[kBottom] = RECT{0, t.bottom, winW, winH};
    m[kLeft] = RECT{0, t.top, t.left, t.bottom};
    m[kRight] = RECT{t.right, t.top, winW, t.bottom};
    return m;
}

// The sides whose edge row or column of a srcW x srcH picture the rectangle `changed` reaches, as
// bits 1 << Side.
inline unsigned EdgesReached(const RECT& changed, int srcW, int srcH) {
    if (IsRectEmpty(&changed)) return 0;
    unsigned sides = 0;
    if (changed.top <= 0) sides |= 1u << kTop;
    if (changed.bottom >= srcH) sides |= 1u << kBottom;
    if (changed.left <= 0) sides |= 1u << kLeft;
    if (changed.right >= srcW) sides |= 1u << kRight;
    return sides;
}

// The colour that most of the n pixels at `first`, `step` words apart, have (the smaller value
// of two that are equally common), so that what passes over an edge (the hand) does not colour the
// desk. `scratch` keeps its room between calls; zero for no pixels.
inline std::uint32_t EdgeColour(const std::uint32_t* first, std::ptrdiff_t step, int n,
                                std::vector<std::uint32_t>& scratch) {
    if (n <= 0) return 0;
    // Most frames see an edge that one colour holds beyond half (the desk, an arm across part of
    // it): two passes find it without the sort, which costs a few percent of a live frame.
    std::uint32_t candidate = first[0];
    for (int i = 0, votes = 0; i < n; ++i) {
        const std::uint32_t v = first[std::ptrdiff_t(i) * step];
        if (votes == 0) candidate = v;
        votes += v == candidate ? 1 : -1;
    }
    int held = 0;
    for (int i = 0; i < n; ++i)
        held += first[std::ptrdiff_t(i) * step] == candidate;
    if (2 * held > n) return candidate;
    scratch.resize(std::size_t(n));
    for (int i = 0; i < n; ++i)
        scratch[std::size_t(i)] = first[std::ptrdiff_t(i) * step];
    std::sort(scratch.begin(), scratch.end());
    std::uint32_t best = scratch[0];
    std::size_t bestRun = 0;
    for (std::size_t i = 0; i < scratch.size();) {
        std::size_t j = i;
        while (j < scratch.size() && scratch[j] == scratch[i])
            ++j;
        if (j - i > bestRun) best = scratch[i], bestRun = j - i;
        i = j;
    }
    return best;
}

// The colour of the edge on `side` of the picture `src` (srcW x srcH words 0x??RRGGBB, `stride`
// words a row).
inline std::uint32_t SideColour(const std::uint32_t* src, std::size_t stride, int srcW, int srcH,
                                Side side, std::vector<std::uint32_t>& scratch) {
    if (srcW <= 0 || srcH <= 0) return 0;
    const std::ptrdiff_t row = std::ptrdiff_t(stride);
    switch (side) {
    case kTop:
        return EdgeColour(src, 1, srcW, scratch);
    case kBottom:
        return EdgeColour(src + row * (srcH - 1), 1, srcW, scratch);
    case kLeft:
        return EdgeColour(src, row, srcH, scratch);
    default:
        return EdgeColour(src + srcW - 1, row, srcH, scratch);
    }
}

} // namespace qtb
